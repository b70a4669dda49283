// Quarter size and fit: the 4 x 4 means' vector body against the reference
// on every target, whole quarter-size pictures the same on the screen with
// every kernel choice, the kernel choice reaching the means, and the mode
// -m3 takes on a table of sizes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/target_table.h"
#include "display/displayed_size.h"
#include "display/quarter_means.h"
#include "display/render_quarter.h"
#include "display_render_support.h"
#include "platform/machine/emulated_screen.h"
#include "vector_targets.h"

namespace {

// Four rows of `pixels` squares, each row flat at 0 or 255 (the largest sum
// must not wrap), a ramp or noise, and a few bytes more than the squares, so
// that a body reading past its squares or writing past its means shows.
TEST(QuarterMeans, VectorMatchesReferenceAtEveryWidth) {
  ForEachVectorTarget([] {
    std::mt19937 random(4444);
    const QuarterMeansKernel vector = QuarterMeansInForce();
    for (int pixels = 0; pixels <= kLargeScreen.width; ++pixels) {
      std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(4 * pixels + 8));
      const int kind = pixels % 4;
      for (auto& row : rows) {
        for (std::size_t x = 0; x < row.size(); ++x) {
          row[x] = static_cast<uint8_t>(kind == 0   ? 255
                                        : kind == 1 ? (pixels % 8 == 1 ? 0 : 255 - x % 3)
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

// Whole pictures of several bands, colour and grey, the same on the screen
// with every choice MIRUKA_KERNELS makes: widths up to a whole screen of
// squares and past it, partial squares, -e, -s and offsets.
struct QuarterPictureCase {
  int width, height, max_v;
  bool grey;
  int16_t error_limit, reduction, offset;
};

class QuarterPictures : public RenderTest,
                        public ::testing::WithParamInterface<QuarterPictureCase> {};

TEST_P(QuarterPictures, EveryKernelChoiceDrawsTheReferenceScreen) {
  const QuarterPictureCase& c = GetParam();
  stage_.SetFrame(c.width, c.height, c.max_v);
  std::mt19937 random(static_cast<uint32_t>(c.width * 17 + c.height));
  std::vector<Rgb> palette;
  for (int i = 0; i < 16; ++i) {
    palette.push_back({static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                       static_cast<int>(random() % 256)});
  }
  stage_.SetPalette(palette);
  stage_.options.output_mode = kModeQuarter;
  stage_.options.error_limit = c.error_limit;
  stage_.options.reduction_algorithm = c.reduction;
  stage_.options.left_offset = c.offset;
  const TestPicture picture = MakePicture(c.width, c.height, 8 * c.max_v, [&](int x, int y) {
    return Rgb{static_cast<int>((x * 3 + y + random() % 40) & 0xFF),
               static_cast<int>((y * 7 + random() % 90) & 0xFF), static_cast<int>(random() % 256)};
  });
  const BandRenderer render = c.grey ? RenderGreyBandQuarter : RenderColorBandQuarter;
  std::vector<uint8_t> reference_screen;
  for (const char* word : kKernelWords) {
    KernelWordInForce in_force(word);
    stage_.renderer.errors = ErrorRows{};
    ASSERT_EQ(stage_.ShowPicture(picture, render, false, [] { FillScreen(9); }), -1);
    if (word == kKernelWords[0]) {
      reference_screen = TheScreen().pixels;
    } else {
      EXPECT_TRUE(TheScreen().pixels == reference_screen) << (word != nullptr ? word : "unset");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QuarterPictures,
                         ::testing::Values(QuarterPictureCase{4483, 40, 2, false, 800, 0, -1},
                                           QuarterPictureCase{4480, 33, 1, false, 150, 1, 0},
                                           QuarterPictureCase{203, 70, 4, false, 0, 0, 0},
                                           QuarterPictureCase{4600, 24, 1, true, 800, 0, 37},
                                           QuarterPictureCase{99, 51, 2, true, 800, 2, 0}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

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
