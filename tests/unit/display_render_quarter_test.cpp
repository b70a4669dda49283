// Quarter size and fit: the 4 x 4 means' vector body against the reference
// on every target, the kernel choice reaching the means, and the mode -m3
// takes on a table of sizes. Whole quarter-size pictures with every kernel
// choice are among the VariantPictures of display_render_kernels_test.cpp.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/target_table.h"
#include "display/displayed_size.h"
#include "display/quarter_means.h"
#include "display_render_support.h"
#include "vector_targets.h"

namespace {

// Four rows of `pixels` squares at every width a line takes, all 255 (the
// largest sum must not wrap), all 0, a ramp or noise; the rows exactly as
// long as the squares (a read past them shows under the sanitizers), the
// means longer, so that a body writing past its means shows.
TEST(QuarterMeans, VectorMatchesReferenceAtEveryWidth) {
  ForEachVectorTarget([] {
    std::mt19937 random(4444);
    const QuarterMeansKernel vector = QuarterMeansInForce();
    for (int pixels = 0; pixels <= kLargeScreen.width; ++pixels) {
      std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(4 * pixels));
      const int kind = pixels % 4;
      for (auto& row : rows) {
        for (std::size_t x = 0; x < row.size(); ++x) {
          row[x] = static_cast<uint8_t>(kind == 0   ? 255
                                        : kind == 1 ? 0
                                        : kind == 2 ? x * 5 + random() % 7
                                                    : random());
        }
      }
      const uint8_t* row_pointers[4] = {rows[0].data(), rows[1].data(), rows[2].data(),
                                        rows[3].data()};
      std::vector<uint8_t> reference(pixels + 8, 0xEE);
      std::vector<uint8_t> vectored = reference;
      QuarterMeansReference(row_pointers, pixels, reference.data());
      vector(row_pointers, pixels, vectored.data());
      ASSERT_EQ(vectored, reference) << pixels << " pixels";
    }
  });
}

// The formula on squares worked by hand: fifteen samples of `fill` and one
// of `first`, the sum divided by 16 rounding down (1615 gives 100, 1616 101).
TEST(QuarterMeans, ReferenceDividesTheSumBySixteenRoundingDown) {
  struct Square {
    int fill, first, mean;
  };
  const Square squares[] = {{255, 255, 255}, {0, 15, 0}, {0, 16, 1}, {100, 115, 100},
                            {100, 116, 101}};
  for (const Square& square : squares) {
    std::vector<uint8_t> rows[4];
    for (auto& row : rows) row.assign(4, static_cast<uint8_t>(square.fill));
    rows[2][3] = static_cast<uint8_t>(square.first);
    const uint8_t* row_pointers[4] = {rows[0].data(), rows[1].data(), rows[2].data(),
                                      rows[3].data()};
    uint8_t mean = 0xEE;
    QuarterMeansReference(row_pointers, 1, &mean);
    EXPECT_EQ(mean, square.mean) << square.fill << ", " << square.first;
  }
}

TEST(QuarterMeans, KernelChoiceReachesTheMeans) {
  PutKernelChoiceInForce(KernelChoiceNamed("reference"));
  EXPECT_EQ(QuarterMeansInForce(), QuarterMeansReference);
  for (const VectorTargetWord& named : RunnableVectorTargetWords()) {
    const KernelChoice choice = KernelChoiceNamed(std::string(named.word).c_str());
    PutKernelChoiceInForce(choice);
    const QuarterMeansOfTarget* row = RowOfTarget(QuarterMeansVectorBodies(), choice.target);
    ASSERT_NE(row, nullptr) << named.word;
    EXPECT_EQ(QuarterMeansInForce(), row->quarter_means) << named.word;
  }
  PutKernelChoiceInForce(KernelChoiceNamed(std::getenv("MIRUKA_KERNELS")));
}

// -m3: full size (with the zoom) when it fits both ways, else half size, else
// quarter size, which is taken also when it does not fit.
TEST(FittingMode, TakesTheLargestThatFits) {
  struct FitCase {
    int width, height, zoom;
    ScreenSize screen;
    int16_t mode;
    bool fits;
  };
  const FitCase cases[] = {
      {1, 1, 1, kLargeScreen, kModeColor, true},
      {1120, 750, 1, kLargeScreen, kModeColor, true},
      {1121, 750, 1, kLargeScreen, kModeHalf, true},
      {1120, 751, 1, kLargeScreen, kModeHalf, true},
      {2240, 1500, 1, kLargeScreen, kModeHalf, true},
      {2241, 1500, 1, kLargeScreen, kModeQuarter, true},
      {2240, 1501, 1, kLargeScreen, kModeQuarter, true},
      {4480, 3000, 1, kLargeScreen, kModeQuarter, true},
      {4481, 3000, 1, kLargeScreen, kModeQuarter, false},
      {100, 3001, 1, kLargeScreen, kModeQuarter, false},
      {65535, 65535, 1, kLargeScreen, kModeQuarter, false},
      {560, 375, 2, kLargeScreen, kModeColor, true},
      {561, 375, 2, kLargeScreen, kModeHalf, true},
      {400, 300, 32767, kLargeScreen, kModeHalf, true},
      {640, 400, 1, kSmallScreen, kModeColor, true},
      {1120, 750, 1, kSmallScreen, kModeHalf, true},
      {1280, 801, 1, kSmallScreen, kModeQuarter, true},
      {2561, 1600, 1, kSmallScreen, kModeQuarter, false},
  };
  for (const FitCase& c : cases) {
    const FittingMode choice = ChooseFittingMode({c.width, c.height}, c.zoom, c.screen);
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " z" +
                             std::to_string(c.zoom) + " on " + std::to_string(c.screen.width);
    EXPECT_EQ(choice.mode, c.mode) << what;
    EXPECT_EQ(choice.fits, c.fits) << what;
    const DisplayedSize size = DisplayedSizeOf(c.mode, {c.width, c.height}, c.zoom);
    EXPECT_EQ(choice.size.width, size.width) << what;
    EXPECT_EQ(choice.size.height, size.height) << what;
  }
}

}  // namespace
