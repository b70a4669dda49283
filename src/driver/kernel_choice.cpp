// The kernel sets and the choice between them.
#include "driver/kernel_choice.h"

#include <cstdlib>
#include <mutex>

#include <hwy/detect_targets.h>

#include "common/target_table.h"
#include "decode/idct.h"
#include "decode/store.h"
#include "platform/machine/processor_features.h"
#include "platform/machine/screen_file.h"

namespace {

// The initialisers go by position, so their order must follow the fields of DecodeKernels.
// DecodeKernelsOf copies this set and then replaces what the chosen target has bodies for.
constexpr DecodeKernels kReferenceDecode{InverseDct8x8Reference, StoreRgb1x1Reference,
                                         StoreRgb2x1Reference, StoreRgb2x2Reference,
                                         StoreGreyReference};

constexpr RenderKernels kReferenceRender{ColorLinesReference, ColorHalfLinesReference,
                                         GreyLinesReference, GreyHalfLinesReference,
                                         PackGroupsReference};

// Highway has no target of SSE2 alone: "sse2" names its narrowest x86 one,
// SSSE3.
constexpr VectorTargetWord kTargets[] = {{"avx3", HWY_AVX3, "AVX3"},
                                         {"avx2", HWY_AVX2, "AVX2"},
                                         {"sse4", HWY_SSE4, "SSE4"},
                                         {"sse2", HWY_SSSE3, "SSSE3"}};

// The bits are set independently, one for each feature reported. SSSE3 stands behind the word
// "sse2", so a processor with SSE2 alone gets no bit.
int64_t TargetsOf(const ProcessorFeatures& features) {
  return (features.avx512 ? HWY_AVX3 : 0) | (features.avx2 ? HWY_AVX2 : 0) |
         (features.sse4 ? HWY_SSE4 : 0) | (features.ssse3 ? HWY_SSSE3 : 0);
}

// The targets a table has rows for.
template <class Row>
int64_t TargetsWithRows(std::span<const Row> rows) {
  // An empty table gives 0, and the intersection in RunnableVectorTargets then leaves no target at
  // all.
  int64_t targets = 0;
  for (const Row& row : rows) targets |= row.target;
  return targets;
}

}  // namespace

std::span<const VectorTargetWord> VectorTargetWords() { return kTargets; }

int64_t RunnableVectorTargets() {
  // A target must survive every one of these intersections. If one of the tables had no AVX2 row,
  // AVX2 would drop out even on a processor that runs it, and the choice would fall to a narrower
  // set.
  return TargetsOf(ProcessorFeaturesOfThisMachine()) &
         TargetsWithRows(InverseDctVectorBodies()) & TargetsWithRows(StoreVectorBodies()) &
         TargetsWithRows(ColorLinesVectorBodies()) & TargetsWithRows(GreyLinesVectorBodies()) &
         TargetsWithRows(GroupPackerVectorBodies()) &
         TargetsWithRows(ScreenRowsVectorBodies());
}

std::vector<VectorTargetWord> RunnableVectorTargetWords() {
  const int64_t runnable = RunnableVectorTargets();
  std::vector<VectorTargetWord> words;
  // Walking kTargets, and not the bits, keeps the widest-first order.
  for (const VectorTargetWord& named : kTargets) {
    if ((runnable & named.target) != 0) words.push_back(named);
  }
  return words;
}

// Takes the runnable targets as an argument, so a choice can be worked out for a processor other
// than this one. Words are compared exactly, case included.
KernelChoice KernelChoiceFor(const char* requested, int64_t runnable) {
  const std::string_view word = requested != nullptr ? requested : "";
  if (word == "reference") return {true, 0};
  // The widest target at or below the one the word names; Highway's wider
  // targets have the lower bits.
  int64_t widest_allowed = kTargets[0].target;
  // An unset or unknown word matches nothing and leaves the limit at the widest target, so a
  // misspelling is no error.
  for (const VectorTargetWord& named : kTargets) {
    if (word == named.word) widest_allowed = named.target;
  }
  for (const VectorTargetWord& named : kTargets) {
    // With "sse4" on a processor that runs AVX2, SSE4 and SSSE3, AVX2 has the lower bit and is
    // passed over, and SSE4 is taken. Without SSE4 the loop goes on to SSSE3. The first hit is the
    // widest because kTargets is in that order.
    if (named.target >= widest_allowed && (runnable & named.target) != 0) {
      return {false, named.target};
    }
  }
  // Not the same as the reference choice: RenderKernelsOf still uses ColorHalfLinesVector here.
  return {false, 0};
}

KernelChoice KernelChoiceNamed(const char* requested) {
  return KernelChoiceFor(requested, RunnableVectorTargets());
}

DecodeKernels DecodeKernelsOf(const KernelChoice& choice) {
  // Starting from the reference set means that a table without a row for the target leaves working
  // kernels in place, not null pointers.
  DecodeKernels kernels = kReferenceDecode;
  if (choice.reference) return kernels;
  if (const InverseDctOfTarget* idct = RowOfTarget(InverseDctVectorBodies(), choice.target)) {
    kernels.inverse_dct_8x8 = idct->inverse_dct_8x8;
  }
  if (const StoresOfTarget* stores = RowOfTarget(StoreVectorBodies(), choice.target)) {
    kernels.store_rgb_1x1 = stores->rgb_1x1;
    kernels.store_rgb_2x1 = stores->rgb_2x1;
    kernels.store_rgb_2x2 = stores->rgb_2x2;
    kernels.store_grey = stores->grey;
  }
  return kernels;
}

RenderKernels RenderKernelsOf(const KernelChoice& choice) {
  if (choice.reference) return kReferenceRender;
  // ColorHalfLinesVector is not looked up by target, so it serves each choice that is not the
  // reference one, even target 0.
  RenderKernels kernels{ColorLinesReference, ColorHalfLinesVector, GreyLinesReference,
                        GreyHalfLinesReference, PackGroupsReference};
  if (const ColorLinesOfTarget* color = RowOfTarget(ColorLinesVectorBodies(), choice.target)) {
    kernels.color_lines = color->color_lines;
  }
  if (const GreyLinesOfTarget* grey = RowOfTarget(GreyLinesVectorBodies(), choice.target)) {
    kernels.grey_lines = grey->grey_lines;
    kernels.grey_half_lines = grey->grey_half_lines;
  }
  if (const GroupPackerOfTarget* packer = RowOfTarget(GroupPackerVectorBodies(), choice.target)) {
    kernels.pack_groups = packer->pack_groups;
  }
  return kernels;
}

QuarterMeansKernel QuarterMeansOf(const KernelChoice& choice) {
  if (choice.reference) return QuarterMeansReference;
  const QuarterMeansOfTarget* means = RowOfTarget(QuarterMeansVectorBodies(), choice.target);
  return means != nullptr ? means->quarter_means : QuarterMeansReference;
}

ScreenRowsKernels ScreenRowsKernelsOf(const KernelChoice& choice) {
  const ScreenRowsOfTarget* rows =
      choice.reference ? nullptr : RowOfTarget(ScreenRowsVectorBodies(), choice.target);
  // Packing and unpacking come as a pair, both from the target's row or both from the reference
  // bodies.
  if (rows == nullptr) return {PackScreenRowsReference, UnpackScreenRowsReference};
  return {rows->pack_screen_rows, rows->unpack_screen_rows};
}

// The four sets are derived from one choice, so a kernel set added to the viewer needs its own
// line here to follow MIRUKA_KERNELS.
void PutKernelChoiceInForce(const KernelChoice& choice) {
  PutDecodeKernelsInForce(DecodeKernelsOf(choice));
  PutRenderKernelsInForce(RenderKernelsOf(choice));
  PutQuarterMeansInForce(QuarterMeansOf(choice));
  PutScreenRowsKernelsInForce(ScreenRowsKernelsOf(choice));
}

void ChooseKernelsAtStartUp() {
  // The flag lets one call through and makes concurrent callers wait for it. The variable is read
  // inside that call, so changing it later has no effect, and a repeated call does not undo a
  // choice put in force since.
  static std::once_flag chosen;
  std::call_once(chosen,
                 [] { PutKernelChoiceInForce(KernelChoiceNamed(std::getenv("MIRUKA_KERNELS"))); });
}
