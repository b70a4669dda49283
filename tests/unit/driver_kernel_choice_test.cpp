// The one choice of the kernels: what each value of MIRUKA_KERNELS names
// where which instruction sets run, and that putting a choice in force
// reaches every stage's slots with the bodies of the chosen set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <hwy/detect_targets.h>

#include "common/target_table.h"
#include "decode/idct.h"
#include "decode/kernels.h"
#include "decode/store.h"
#include "display/render_kernels.h"
#include "driver/kernel_choice.h"
#include "platform/machine/screen_file.h"

namespace {

// The first test feeds KernelChoiceFor masks of instruction sets written by hand, so its answers
// do not depend on the processor it runs on. The second goes by the processor's real targets and
// looks for a row in every table of vector bodies. The third puts one choice after another in
// force and compares the function pointers in the decode, render and screen-row slots with the
// rows RowOfTarget finds. Those slots are shared by the whole process, so the fixture puts the
// environment's choice back afterwards.
constexpr int64_t kAll = HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_SSSE3;
constexpr int64_t kUpToAvx2 = HWY_AVX2 | HWY_SSE4 | HWY_SSSE3;
constexpr int64_t kSsse3 = HWY_SSSE3;

TEST(KernelChoice, EachWordNamesItsSetOrTheWidestBelowThatRuns) {
  struct Case {
    const char* word;
    int64_t runnable;
    // Kept apart from the target: with nothing runnable and no word the target is 0 but this stays
    // false, so a target of 0 alone does not tell that the word "reference" was given.
    bool reference;
    int64_t target;
  };
  // Only sets no wider than the named one may stand in for it. With "sse4" where AVX2 and SSSE3
  // run, AVX2 is passed over although it runs, SSE4 is not in the mask, and SSSE3 is left. A word
  // that names nothing counts as unset and gets the widest set.
  const Case cases[] = {
      {nullptr, kAll, false, HWY_AVX3},
      {nullptr, kUpToAvx2, false, HWY_AVX2},
      {"", kSsse3, false, HWY_SSSE3},
      {"reference", kAll, true, 0},
      {"reference", 0, true, 0},
      {"REFERENCE", kUpToAvx2, false, HWY_AVX2},  // words are exact
      {"reference ", kAll, false, HWY_AVX3},
      {"plain", kAll, false, HWY_AVX3},  // the old words name nothing now
      {"fast", kSsse3, false, HWY_SSSE3},
      {"avx512", kUpToAvx2, false, HWY_AVX2},
      {"sse2", kAll, false, HWY_SSSE3},
      {"sse4", kAll, false, HWY_SSE4},
      {"avx2", kAll, false, HWY_AVX2},
      {"avx3", kAll, false, HWY_AVX3},
      // A set the processor lacks: the widest below it that runs.
      {"avx3", kUpToAvx2, false, HWY_AVX2},
      {"avx2", kSsse3, false, HWY_SSSE3},
      {"sse4", HWY_AVX2 | HWY_SSSE3, false, HWY_SSSE3},
      // None below it, or none at all: the reference bodies of the kernels
      // written for every set (the others stay).
      {"sse2", HWY_AVX2, false, 0},
      {nullptr, 0, false, 0},
      {"avx2", 0, false, 0},
  };
  for (const Case& c : cases) {
    const KernelChoice choice = KernelChoiceFor(c.word, c.runnable);
    // A null word is replaced before the string is built, since constructing std::string from a
    // null pointer is undefined.
    SCOPED_TRACE(std::string(c.word != nullptr ? c.word : "(unset)") + " where " +
                 std::to_string(c.runnable) + " run");
    EXPECT_EQ(choice.reference, c.reference);
    EXPECT_EQ(choice.target, c.target);
  }
}

// A table without a row for a runnable set would not stop a run: the reference body would take the
// slot, as the null branches of the test below expect, so a missing row has to be looked for here.
TEST(KernelChoice, TheProcessorsTargetsAllHaveBodies) {
  for (const VectorTargetWord& named : RunnableVectorTargetWords()) {
    SCOPED_TRACE(std::string(named.word));
    EXPECT_NE(RowOfTarget(InverseDctVectorBodies(), named.target), nullptr);
    EXPECT_NE(RowOfTarget(StoreVectorBodies(), named.target), nullptr);
    EXPECT_NE(RowOfTarget(ColorLinesVectorBodies(), named.target), nullptr);
    EXPECT_NE(RowOfTarget(GreyLinesVectorBodies(), named.target), nullptr);
    EXPECT_NE(RowOfTarget(GroupPackerVectorBodies(), named.target), nullptr);
    EXPECT_NE(RowOfTarget(ScreenRowsVectorBodies(), named.target), nullptr);
  }
#if defined(__x86_64__)
  // Each check goes one way only. A Highway target asks for several processor features together,
  // so avx512bw alone does not prove that AVX3 runs, while its absence does rule AVX3 out.
  const int64_t runnable = RunnableVectorTargets();
  if (__builtin_cpu_supports("ssse3")) {
    EXPECT_NE(runnable & HWY_SSSE3, 0);
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    EXPECT_NE(runnable & HWY_AVX2, 0);
  }
  if (!__builtin_cpu_supports("avx512bw")) {
    EXPECT_EQ(runnable & HWY_AVX3, 0);
  }
#endif
}

// The choice of the environment again after each test.
class KernelChoiceInForce : public ::testing::Test {
 protected:
  // Runs after a failed test too, so the last set tried does not stay in force for the tests that
  // follow.
  void TearDown() override {
    PutKernelChoiceInForce(KernelChoiceNamed(std::getenv("MIRUKA_KERNELS")));
  }
};

TEST_F(KernelChoiceInForce, ReachesBothStagesWithTheChosenSetsBodies) {
  PutKernelChoiceInForce(KernelChoiceNamed("reference"));
  EXPECT_EQ(DecodeKernelsInForce().inverse_dct_8x8, InverseDct8x8Reference);
  EXPECT_EQ(DecodeKernelsInForce().store_rgb_1x1, StoreRgb1x1Reference);
  EXPECT_EQ(DecodeKernelsInForce().store_grey, StoreGreyReference);
  EXPECT_EQ(RenderKernelsInForce().color_lines, ColorLinesReference);
  EXPECT_EQ(RenderKernelsInForce().color_half_lines, ColorHalfLinesReference);
  EXPECT_EQ(RenderKernelsInForce().grey_lines, GreyLinesReference);
  EXPECT_EQ(RenderKernelsInForce().grey_half_lines, GreyHalfLinesReference);
  EXPECT_EQ(RenderKernelsInForce().pack_groups, PackGroupsReference);
  EXPECT_EQ(ScreenRowsKernelsInForce().pack_screen_rows, PackScreenRowsReference);
  EXPECT_EQ(ScreenRowsKernelsInForce().unpack_screen_rows, UnpackScreenRowsReference);

  for (const VectorTargetWord& named : VectorTargetWords()) {
    const KernelChoice choice = KernelChoiceNamed(std::string(named.word).c_str());
    SCOPED_TRACE(std::string(named.word));
    PutKernelChoiceInForce(choice);
    // Rows are looked up by the target chosen, not the one named. Where AVX2 is the widest that
    // runs, "avx3" yields AVX2 and the AVX2 bodies are expected; where nothing fits, the target is
    // 0, no row is found and the reference body is expected.
    const InverseDctOfTarget* idct = RowOfTarget(InverseDctVectorBodies(), choice.target);
    const StoresOfTarget* stores = RowOfTarget(StoreVectorBodies(), choice.target);
    const ColorLinesOfTarget* color = RowOfTarget(ColorLinesVectorBodies(), choice.target);
    EXPECT_EQ(DecodeKernelsInForce().inverse_dct_8x8,
              idct != nullptr ? idct->inverse_dct_8x8 : InverseDct8x8Reference);
    EXPECT_EQ(DecodeKernelsInForce().store_rgb_2x2,
              stores != nullptr ? stores->rgb_2x2 : StoreRgb2x2Reference);
    EXPECT_EQ(DecodeKernelsInForce().store_grey,
              stores != nullptr ? stores->grey : StoreGreyReference);
    EXPECT_EQ(RenderKernelsInForce().color_lines,
              color != nullptr ? color->color_lines : ColorLinesReference);
    const GreyLinesOfTarget* grey = RowOfTarget(GreyLinesVectorBodies(), choice.target);
    EXPECT_EQ(RenderKernelsInForce().grey_lines,
              grey != nullptr ? grey->grey_lines : GreyLinesReference);
    EXPECT_EQ(RenderKernelsInForce().grey_half_lines,
              grey != nullptr ? grey->grey_half_lines : GreyHalfLinesReference);
    const GroupPackerOfTarget* packer = RowOfTarget(GroupPackerVectorBodies(), choice.target);
    EXPECT_EQ(RenderKernelsInForce().pack_groups,
              packer != nullptr ? packer->pack_groups : PackGroupsReference);
    const ScreenRowsOfTarget* rows = RowOfTarget(ScreenRowsVectorBodies(), choice.target);
    EXPECT_EQ(ScreenRowsKernelsInForce().pack_screen_rows,
              rows != nullptr ? rows->pack_screen_rows : PackScreenRowsReference);
    EXPECT_EQ(ScreenRowsKernelsInForce().unpack_screen_rows,
              rows != nullptr ? rows->unpack_screen_rows : UnpackScreenRowsReference);
  }
}

}  // namespace
