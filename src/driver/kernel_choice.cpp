// The kernel sets and the choice between them.
#include "driver/kernel_choice.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include <hwy/targets.h>

#include "decode/idct.h"
#include "decode/kernels.h"
#include "decode/store.h"
#include "display/render_kernels.h"

namespace {

constexpr DecodeKernels kReferenceDecode{InverseDct8x8Reference, StoreRgb1x1Reference,
                                         StoreRgb2x1Reference, StoreRgb2x2Reference,
                                         StoreGreyReference};
constexpr DecodeKernels kVectorDecode{InverseDct8x8Vector, StoreRgb1x1Vector, StoreRgb2x1Vector,
                                      StoreRgb2x2Vector, StoreGreyVector};

constexpr RenderKernels kReferenceRender{ColorLinesReference, ColorHalfLinesReference,
                                         GreyLinesReference, GreyHalfLinesReference,
                                         PackGroupsReference};
constexpr RenderKernels kVectorRender{ColorLinesVector, ColorHalfLinesVector, GreyLinesVector,
                                      GreyHalfLinesVector, PackGroupsVector};

// The word of each instruction set and its Highway target; a narrower one
// runs with every wider target disabled. Highway has no target of SSE2
// alone: "sse2" names its narrowest x86 one, SSSE3 (on a processor without
// it the vector bodies run one lane wide, Highway's portable target).
struct NamedTarget {
  std::string_view word;
  int64_t target;
};
constexpr NamedTarget kTargets[] = {
    {"sse2", HWY_SSSE3}, {"sse4", HWY_SSE4}, {"avx2", HWY_AVX2}, {"avx3", HWY_AVX3}};

}  // namespace

KernelChoice KernelChoiceNamed(const char* requested) {
  if (requested == nullptr) return {};
  const std::string_view word = requested;
  if (word == "reference") return {true, 0};
  for (const NamedTarget& named : kTargets) {
    // Highway's better targets have the lower bits.
    if (word == named.word) return {false, named.target - 1};
  }
  return {};
}

void PutKernelChoiceInForce(const KernelChoice& choice) {
  hwy::DisableTargets(choice.disabled_targets);
  PutDecodeKernelsInForce(choice.reference ? kReferenceDecode : kVectorDecode);
  PutRenderKernelsInForce(choice.reference ? kReferenceRender : kVectorRender);
}

void ChooseKernelsAtStartUp() {
  static std::once_flag chosen;
  std::call_once(chosen,
                 [] { PutKernelChoiceInForce(KernelChoiceNamed(std::getenv("MIRUKA_KERNELS"))); });
}
