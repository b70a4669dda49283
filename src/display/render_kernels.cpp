// The choice of the renderers' kernel variant.
#include "display/render_kernels.h"

#include <array>
#include <cstdlib>

#include "display/render_color_sse2.h"

namespace {

constexpr RenderKernels kPlain{"plain",           ColorLinePlain, ColorHalfLinePlain,
                               ColorLinePairPlain, ColorHalfLinePairPlain, GreyLinePlain,
                               GreyHalfLinePlain, GreyLinesPlain, GreyHalfLinesPlain,
                               ColorLineQuadPlain, ColorHalfLineQuadPlain};
// The members past the seven listed keep their defaults, so this variant names no kernels of its
// own for several grey lines or for quads.
constexpr RenderKernels kFast{"fast",           ColorLineFast, ColorHalfLineFast,
                              ColorLinePairFast, ColorHalfLinePairFast, GreyLineFast,
                              GreyHalfLineFast};
// SSE2 is part of every x86-64 processor: no feature test is needed.
#if defined(__x86_64__)
constexpr RenderKernels kSse2{"sse2",           ColorLineSse2, ColorHalfLineSse2,
                              ColorLinePairSse2, ColorHalfLinePairSse2, GreyLineFast,
                              GreyHalfLineFast,  GreyLinesFast,     GreyHalfLinesFast,
                              ColorLineQuadSse2, ColorHalfLineQuadSse2};
// The order counts: ChooseRenderKernels takes the last entry when no known name is requested, so
// the preferred variant must stay at the end.
constexpr std::array kSupported{kPlain, kFast, kSse2};
#else
constexpr std::array kSupported{kPlain, kFast};
#endif

}  // namespace

namespace render_kernels_internal {

// Null means that no variant has been chosen yet.
std::atomic<const RenderKernels*> active{nullptr};

const RenderKernels& ChooseAtFirstCall() {
  const RenderKernels& chosen = ChooseRenderKernels(std::getenv("MIRUKA_KERNELS"));
  const RenderKernels* expected = nullptr;
  // A variant put in force meanwhile stays.
  active.compare_exchange_strong(expected, &chosen, std::memory_order_relaxed);
  // Read again rather than returning chosen: if the exchange failed, another thread's variant is
  // in force and this call must use it too.
  return *active.load(std::memory_order_relaxed);
}

}  // namespace render_kernels_internal

std::span<const RenderKernels> SupportedRenderKernels() { return kSupported; }

// The match is exact and case-sensitive. The result points into the static table; null means this
// build lacks the name, as with "sse2" off x86-64.
const RenderKernels* RenderKernelsNamed(std::string_view name) {
  for (const RenderKernels& kernels : kSupported) {
    if (name == kernels.name) return &kernels;
  }
  return nullptr;
}

const RenderKernels& ChooseRenderKernels(const char* requested) {
  if (requested != nullptr) {
    if (const RenderKernels* named = RenderKernelsNamed(requested)) return *named;
  }
  // An unknown name ends here too, without an error.
  return kSupported.back();
}

// Only the address is kept, so the table passed in must outlive its use.
void UseRenderKernels(const RenderKernels& kernels) {
  render_kernels_internal::active.store(&kernels, std::memory_order_relaxed);
}
