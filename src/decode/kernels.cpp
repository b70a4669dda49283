// The choice of the kernel variant, and the entries that forward to it.
#include "decode/kernels.h"

#include <array>
#include <cstdlib>

#include "decode/idct.h"

namespace {

constexpr DecodeKernels kPlain{"plain", InverseDct8x8Reference, StoreRgb1x1Reference,
                               StoreRgb2x1Reference, StoreRgb2x2Reference, StoreGreyReference};

// SSE2 is part of every x86-64 processor: no feature test is needed.
#if defined(__x86_64__)
constexpr DecodeKernels kSse2{"sse2", InverseDct8x8Vector, StoreRgb1x1Vector, StoreRgb2x1Vector,
                              StoreRgb2x2Vector, StoreGreyVector};
constexpr std::array kSupported{kPlain, kSse2};
#else
constexpr std::array kSupported{kPlain};
#endif

}  // namespace

namespace kernels_internal {

std::atomic<const DecodeKernels*> active{nullptr};

const DecodeKernels& ChooseAtFirstCall() {
  const DecodeKernels& chosen = ChooseKernels(std::getenv("MIRUKA_KERNELS"));
  const DecodeKernels* expected = nullptr;
  // A variant put in force meanwhile stays.
  active.compare_exchange_strong(expected, &chosen, std::memory_order_relaxed);
  return *active.load(std::memory_order_relaxed);
}

}  // namespace kernels_internal

std::span<const DecodeKernels> SupportedKernels() { return kSupported; }

const DecodeKernels* KernelsNamed(std::string_view name) {
  for (const DecodeKernels& kernels : kSupported) {
    if (name == kernels.name) return &kernels;
  }
  return nullptr;
}

const DecodeKernels& ChooseKernels(const char* requested) {
  if (requested != nullptr) {
    if (const DecodeKernels* named = KernelsNamed(requested)) return *named;
  }
  return kSupported.back();
}

void UseKernels(const DecodeKernels& kernels) {
  kernels_internal::active.store(&kernels, std::memory_order_relaxed);
}

void InverseDct8x8(int16_t* block) { ActiveKernels().inverse_dct_8x8(block); }

void StoreRgb1x1(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  ActiveKernels().store_rgb_1x1(blocks, bands, x);
}

void StoreRgb2x1(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  ActiveKernels().store_rgb_2x1(blocks, bands, x);
}

void StoreRgb2x2(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  ActiveKernels().store_rgb_2x2(blocks, bands, x);
}

void StoreGrey(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  ActiveKernels().store_grey(blocks, bands, x);
}
