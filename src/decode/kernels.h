// The decoding kernels and the one place that chooses between their
// variants: the inverse DCT and the store routines of the common layouts,
// each in a plain version (the reference, any machine) and, on x86-64, a
// vector version that gives the same bytes for every input.
//
// InverseDct8x8, StoreRgb1x1, StoreRgb2x1, StoreRgb2x2 and StoreGrey are the
// entries the decoder calls; each forwards to the variant in force. The
// variant is chosen once, at the first call: the one named by the
// environment variable MIRUKA_KERNELS ("plain", "sse2") when this machine
// runs it, otherwise the fastest this machine runs. Tests run every variant
// through SupportedKernels and UseKernels.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "decode/store.h"

struct DecodeKernels {
  const char* name;
  void (*inverse_dct_8x8)(int16_t* block);
  StoreRoutine store_rgb_1x1;
  StoreRoutine store_rgb_2x1;
  StoreRoutine store_rgb_2x2;
  StoreRoutine store_grey;
};

// The variants this machine runs, the plain one first, then in order of
// speed: the last is the fastest.
std::span<const DecodeKernels> SupportedKernels();

// The supported variant of that name, or null.
const DecodeKernels* KernelsNamed(std::string_view name);

// The choice made at the first call: MIRUKA_KERNELS when it names a
// supported variant (null or anything else: the fastest).
const DecodeKernels& ChooseKernels(const char* requested);

// Puts `kernels` in force for every later call of the entries (tests).
void UseKernels(const DecodeKernels& kernels);

namespace kernels_internal {
// The variant in force, null until the first call chooses it.
extern std::atomic<const DecodeKernels*> active;
const DecodeKernels& ChooseAtFirstCall();
}  // namespace kernels_internal

// The variant in force; the first call chooses it.
inline const DecodeKernels& ActiveKernels() {
  const DecodeKernels* kernels = kernels_internal::active.load(std::memory_order_relaxed);
  return kernels != nullptr ? *kernels : kernels_internal::ChooseAtFirstCall();
}
