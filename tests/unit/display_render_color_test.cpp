#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "display/render_color.h"
#include "display/render_quarter.h"
#include "display_render_support.h"

namespace {

// Sixteen colours on the 4-bit grid, all different: a picture made of them
// carries no error.
const std::vector<Rgb> kGridPalette = {
    {0, 0, 0},     {255, 255, 255}, {255, 0, 0},     {0, 255, 0},  {0, 0, 255},    {255, 255, 0},
    {0, 255, 255}, {255, 0, 255},   {136, 136, 136}, {68, 68, 68}, {187, 119, 51}, {51, 119, 187},
    {17, 17, 17},  {238, 170, 102}, {102, 170, 238}, {119, 0, 68},
};

const std::vector<Rgb> kBlackWhite = {{0, 0, 0}, {255, 255, 255}};

using ColorRender = RenderTest;

TEST_F(ColorRender, ExactColoursAreCentredAndTheLastGroupPaddedWithEntryZero) {
  stage_.SetFrame(3, 1, 1);
  stage_.SetPalette(kGridPalette);
  stage_.options.clear_condition = 0;
  const int entries[3] = {5, 10, 15};
  const TestPicture picture =
      MakePicture(3, 1, 8, [&](int x, int) { return kGridPalette[entries[x % 3]]; });
  ASSERT_EQ(stage_.ShowPicture(picture, RenderColorBand, false, [] { FillScreen(9); }), -1);
  EXPECT_EQ(stage_.renderer.display_left, 558);
  EXPECT_EQ(ScreenRect(557, 0, 10, 1), (std::vector<uint8_t>{9, 5, 10, 15, 0, 0, 0, 0, 0, 9}));
  EXPECT_EQ(ScreenAt(558, 1), 9);  // only the picture's line is drawn
}

// A grey of 100 between black and white, three pixels by two lines:
//   line 0: 100 -> black, +300 right; 100 + 300/8 = 137 -> white, -354 right;
//           100 - 45 = 55 -> black.
//   line 1: carried 300, -154 - 354, ... (see the reference test for the rest).
// E = 0 drops every nonzero carried error; -s1 spreads 100 - 255 instead of
// 137 - 255, so the errors grow larger and the last pixel turns white.
struct HandWorkedCase {
  const char* name;
  int error_limit;
  int reduction;
  std::vector<uint8_t> lines;
};

void PrintTo(const HandWorkedCase& c, std::ostream* os) { *os << c.name; }

class ColorHandWorked : public RenderTest, public ::testing::WithParamInterface<HandWorkedCase> {};

TEST_P(ColorHandWorked, GreyHundredOnBlackAndWhite) {
  const HandWorkedCase& c = GetParam();
  stage_.SetFrame(3, 2, 1);
  stage_.SetPalette(kBlackWhite);
  stage_.options.error_limit = static_cast<int16_t>(c.error_limit);
  stage_.options.reduction_algorithm = static_cast<int16_t>(c.reduction);
  const TestPicture picture = MakeGreyPicture(3, 2, 8, [](int, int) { return 100; });
  ASSERT_EQ(stage_.ShowPicture(picture, RenderColorBand), -1);
  EXPECT_EQ(ScreenRect(stage_.renderer.display_left, 0, 3, 2), c.lines) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColorHandWorked,
    ::testing::Values(HandWorkedCase{"carried error", 800, 0, {0, 1, 0, 1, 0, 0}},
                      HandWorkedCase{"E = 0, no dithering", 0, 0, {0, 0, 0, 0, 0, 0}},
                      HandWorkedCase{"source error", 800, 1, {0, 1, 0, 1, 0, 1}},
                      HandWorkedCase{"E = 2040 never drops", 2040, 0, {0, 1, 0, 1, 0, 0}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Whole pictures of several bands against diffusion written out in picture
// space: the error rows must alternate across band boundaries, the spread
// must reach exactly right, below and below right, and each zoomed pixel
// must take its own carried error. At half and quarter size (side 2 and 4)
// each pixel is the mean of its square, the zoom plays no part, a partial
// square at the right is dropped and one at the bottom takes the band rows
// below the picture.
struct ReferenceCase {
  int width, height, max_v, zoom;
  int side;  // 1 full size (-m0), 2 half (-m2), 4 quarter (-m4)
  int error_limit, reduction;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " max_v " << c.max_v << " side " << c.side << " zoom "
      << c.zoom << " -e" << c.error_limit << " -s" << c.reduction;
}

class ColorReference : public RenderTest, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(ColorReference, MatchesDiffusionInPictureSpace) {
  const ReferenceCase& c = GetParam();
  stage_.SetFrame(c.width, c.height, c.max_v);
  stage_.SetPalette(kGridPalette);
  stage_.options.output_mode = c.side == 4 ? kModeQuarter : c.side == 2 ? kModeHalf : kModeColor;
  stage_.options.zoom = static_cast<int16_t>(c.zoom);
  stage_.options.error_limit = static_cast<int16_t>(c.error_limit);
  stage_.options.reduction_algorithm = static_cast<int16_t>(c.reduction);
  uint32_t seed = 7u * c.width + c.height;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) & 0xFF);
  };
  const TestPicture picture = MakePicture(c.width, c.height, 8 * c.max_v, [&](int x, int y) {
    // Smooth ramps with noise: colours between the palette's.
    return Rgb{(x * 7 + next() / 8) & 0xFF, (y * 5 + next() / 8) & 0xFF,
               ((x + y) * 3 + next() / 4) & 0xFF};
  });
  const BandRenderer render = c.side == 4   ? RenderColorBandQuarter
                              : c.side == 2 ? RenderColorBandHalf
                                            : RenderColorBand;
  ASSERT_EQ(stage_.ShowPicture(picture, render), -1);

  DiffusionSetup setup;
  setup.zoom = c.side == 1 ? c.zoom : 1;
  setup.half = c.side == 2;
  setup.quarter = c.side == 4;
  setup.error_limit = c.error_limit;
  setup.source_error = c.reduction != 0;
  setup.columns = c.width / c.side;
  setup.lines = (c.height + c.side - 1) / c.side * setup.zoom;
  EXPECT_EQ(ScreenRect(stage_.renderer.display_left, 0, setup.columns * setup.zoom, setup.lines),
            ReferenceDiffusion(picture, setup, kGridPalette));
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorReference,
                         ::testing::Values(ReferenceCase{37, 40, 2, 1, 1, 800, 0},
                                           ReferenceCase{37, 40, 2, 1, 1, 0, 0},
                                           ReferenceCase{37, 40, 2, 1, 1, 150, 1},
                                           ReferenceCase{21, 19, 1, 2, 1, 800, 0},
                                           ReferenceCase{13, 11, 1, 3, 1, 400, 2},
                                           ReferenceCase{37, 41, 2, 1, 2, 800, 0},
                                           ReferenceCase{38, 33, 4, 1, 2, 300, 1},
                                           ReferenceCase{39, 41, 2, 1, 4, 800, 0},
                                           ReferenceCase{64, 70, 1, 1, 4, 300, 1},
                                           ReferenceCase{45, 35, 4, 3, 4, 800, 2},
                                           ReferenceCase{1130, 9, 1, 1, 4, 0, 0}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(ColorRender, ZoomTwoGivesTwoByTwoPixels) {
  stage_.SetFrame(2, 1, 1);
  stage_.SetPalette(kGridPalette);
  stage_.options.zoom = 2;
  const TestPicture picture =
      MakePicture(2, 1, 8, [](int x, int) { return kGridPalette[x == 0 ? 3 : 12]; });
  ASSERT_EQ(stage_.ShowPicture(picture, RenderColorBand), -1);
  EXPECT_EQ(stage_.renderer.display_left, 558);
  const std::vector<uint8_t> line = {3, 3, 12, 12, 0, 0, 0, 0};
  EXPECT_EQ(ScreenRect(558, 0, 8, 1), line);
  EXPECT_EQ(ScreenRect(558, 1, 8, 1), line);
}

// 5 x 3 at half size: W = 3 centres at 558, but only 5 / 2 = 2 pixels are
// drawn (column 4, blue, is dropped); the last line averages row 2 (white)
// with row 3 below the picture (17): (2 x 255 + 2 x 17) / 4 = 136.
TEST_F(ColorRender, HalfSizeDropsAnOddColumnAndAveragesAnOddRowWithTheRowBelow) {
  stage_.SetFrame(5, 3, 1);
  stage_.SetPalette(kGridPalette);
  stage_.options.output_mode = 2;
  stage_.options.clear_condition = 0;
  const TestPicture picture = MakePicture(5, 3, 8, [](int x, int y) {
    if (x >= 4) return kGridPalette[4];
    if (y == 2) return kGridPalette[1];
    if (y == 3) return kGridPalette[12];
    return kGridPalette[x < 2 ? 2 : 3];
  });
  ASSERT_EQ(stage_.ShowPicture(picture, RenderColorBandHalf, false, [] { FillScreen(9); }), -1);
  EXPECT_EQ(stage_.renderer.display_left, 558);
  EXPECT_EQ(ScreenRect(558, 0, 9, 1), (std::vector<uint8_t>{2, 3, 0, 0, 0, 0, 0, 0, 9}));
  EXPECT_EQ(ScreenRect(558, 1, 9, 1), (std::vector<uint8_t>{8, 8, 0, 0, 0, 0, 0, 0, 9}));
  EXPECT_EQ(ScreenAt(558, 2), 9);
}

}  // namespace

namespace {

// 6 x 5 at quarter size: W = 2 centres at 559, but only 6 / 4 = 1 pixel is
// drawn (columns 4 and 5, blue, are dropped); the second line averages row 4
// (white) with rows 5 to 7 below the picture (17): (4 x 255 + 12 x 17) / 16
// = 76, shown as (68, 68, 68) with no dithering at -e0.
TEST_F(ColorRender, QuarterSizeDropsAPartialSquareAndAveragesTheLastRowsWithTheRowsBelow) {
  stage_.SetFrame(6, 5, 1);
  stage_.SetPalette(kGridPalette);
  stage_.options.output_mode = kModeQuarter;
  stage_.options.clear_condition = 0;
  stage_.options.error_limit = 0;
  const TestPicture picture = MakePicture(6, 5, 8, [](int x, int y) {
    if (x >= 4) return kGridPalette[4];
    if (y == 4) return kGridPalette[1];
    if (y > 4) return kGridPalette[12];
    return kGridPalette[3];
  });
  ASSERT_EQ(stage_.ShowPicture(picture, RenderColorBandQuarter, false, [] { FillScreen(11); }),
            -1);
  EXPECT_EQ(stage_.renderer.display_left, 559);
  EXPECT_EQ(ScreenRect(558, 0, 10, 1), (std::vector<uint8_t>{11, 3, 0, 0, 0, 0, 0, 0, 0, 11}));
  EXPECT_EQ(ScreenRect(558, 1, 10, 1), (std::vector<uint8_t>{11, 9, 0, 0, 0, 0, 0, 0, 0, 11}));
  EXPECT_EQ(ScreenAt(559, 2), 11);
}

}  // namespace
