// The one choice of the kernels: what each value of MIRUKA_KERNELS names,
// and that putting a choice in force reaches both stages' slots and
// Highway's dispatch.
#include <gtest/gtest.h>

#include <cstdlib>

#include <hwy/targets.h>

#include "decode/idct.h"
#include "decode/kernels.h"
#include "display/render_kernels.h"
#include "driver/kernel_choice.h"

namespace {

TEST(KernelChoice, EachWordNamesItsSet) {
  struct Case {
    const char* word;
    bool reference;
    int64_t disabled;
  };
  const Case cases[] = {
      {nullptr, false, 0},
      {"", false, 0},
      {"reference", true, 0},
      {"REFERENCE", false, 0},  // words are exact
      {"reference ", false, 0},
      {"plain", false, 0},      // the old words name nothing now
      {"fast", false, 0},
      {"sse2", false, HWY_SSSE3 - 1},
      {"sse4", false, HWY_SSE4 - 1},
      {"avx2", false, HWY_AVX2 - 1},
      {"avx3", false, HWY_AVX3 - 1},
      {"avx512", false, 0},
  };
  for (const Case& c : cases) {
    const KernelChoice choice = KernelChoiceNamed(c.word);
    EXPECT_EQ(choice.reference, c.reference) << (c.word != nullptr ? c.word : "(unset)");
    EXPECT_EQ(choice.disabled_targets, c.disabled) << (c.word != nullptr ? c.word : "(unset)");
  }
}

// The choice of the environment again after each test.
class KernelChoiceInForce : public ::testing::Test {
 protected:
  void TearDown() override {
    PutKernelChoiceInForce(KernelChoiceNamed(std::getenv("MIRUKA_KERNELS")));
  }
};

TEST_F(KernelChoiceInForce, ReachesBothStagesAndTheDispatch) {
  PutKernelChoiceInForce(KernelChoiceNamed("reference"));
  EXPECT_EQ(DecodeKernelsInForce().inverse_dct_8x8, InverseDct8x8Reference);
  EXPECT_EQ(DecodeKernelsInForce().store_grey, StoreGreyReference);
  EXPECT_EQ(RenderKernelsInForce().color_lines, ColorLinesReference);
  EXPECT_EQ(RenderKernelsInForce().color_half_lines, ColorHalfLinesReference);
  EXPECT_EQ(RenderKernelsInForce().grey_lines, GreyLinesReference);
  EXPECT_EQ(RenderKernelsInForce().grey_half_lines, GreyHalfLinesReference);
  EXPECT_EQ(RenderKernelsInForce().pack_groups, PackGroupsReference);

  PutKernelChoiceInForce(KernelChoiceNamed("sse4"));
  EXPECT_EQ(RenderKernelsInForce().color_lines, ColorLinesVector);
  EXPECT_EQ(RenderKernelsInForce().pack_groups, PackGroupsVector);
  EXPECT_EQ(hwy::SupportedTargets() & (HWY_SSE4 - 1), 0);

  PutKernelChoiceInForce(KernelChoiceNamed(nullptr));
  EXPECT_EQ(RenderKernelsInForce().grey_lines, GreyLinesVector);
#if defined(__x86_64__)
  EXPECT_NE(DecodeKernelsInForce().inverse_dct_8x8, InverseDct8x8Reference);
#endif
}

}  // namespace
