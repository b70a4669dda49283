/*
 * Draws grey pictures through the full, half, quarter and preview band renderers and compares the
 * palette indices left on the emulated screen with expected ones. The expectation grows from a
 * table of single pixels, through an independent diffusion of whole pictures, to a preview with
 * its margins checked pixel by pixel. Frame, options and any palette must be set before
 * ShowPicture; display_left is read afterwards, because it locates the picture on the screen.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "display/render_grey.h"
#include "display/render_quarter.h"
#include "display_render_support.h"

namespace {

using GreyRender = RenderTest;

// One pixel, nothing carried: the nearest of the greys 17 k.
TEST_F(GreyRender, LevelIsTheNearestOfTheSixteenGreys) {
  // The cases straddle the midpoints between levels: 8 is nearer 0 than 17, 9 is nearer 17, and
  // 127 lies 8 from 119 but 9 from 136. As 17 is odd, no whole grey is a tie.
  const std::vector<std::pair<int, int>> cases = {{0, 0},    {8, 0},   {9, 1},    {127, 7},
                                                  {128, 8},  {129, 8}, {246, 14}, {247, 15},
                                                  {255, 15}, {136, 8}};
  for (const auto& [grey, level] : cases) {
    stage_.Reset();
    stage_.options.output_mode = 1;
    stage_.SetFrame(1, 1, 1);
    const TestPicture picture = MakeGreyPicture(1, 1, 8, [&](int, int) { return grey; });
    ASSERT_EQ(stage_.ShowPicture(picture, RenderGreyBand), -1);
    EXPECT_EQ(ScreenAt(stage_.renderer.display_left, 0), level) << "grey " << grey;
  }
}

struct GreyCase {
  const char* what;
  // Selects the expected geometry in the test, while mode only sets the output option, so the two
  // must agree in each case.
  BandRenderer render;
  int mode, width, height, max_v, zoom, reduction, error_limit;
};

void PrintTo(const GreyCase& c, std::ostream* os) { *os << c.what; }

class GreyReference : public RenderTest, public ::testing::WithParamInterface<GreyCase> {};

// Pictures of several bands against diffusion written out in picture space.
TEST_P(GreyReference, MatchesDiffusionInPictureSpace) {
  const GreyCase& c = GetParam();
  const bool half = c.render == RenderGreyBandHalf;
  const bool quarter = c.render == RenderGreyBandQuarter;
  const bool preview = c.render == RenderPreviewBand;
  stage_.SetFrame(c.width, c.height, c.max_v);
  stage_.options.output_mode = static_cast<int16_t>(c.mode);
  stage_.options.zoom = static_cast<int16_t>(c.zoom);
  stage_.options.reduction_algorithm = static_cast<int16_t>(c.reduction);
  // Goes to the renderer alone; the reference setup is not given it, so a grey renderer that
  // obeyed -e would differ in the case with limit 0.
  stage_.options.error_limit = static_cast<int16_t>(c.error_limit);
  // The grey ramp, as the scan driver of a greyscale file sets it.
  std::vector<Rgb> ramp;
  for (int i = 0; i < 16; ++i) ramp.push_back({17 * i, 17 * i, 17 * i});
  stage_.SetPalette(ramp);
  // Seeding from the size makes each case repeatable. The generator advances on each call, so the
  // picture is built once and shared by renderer and reference.
  uint32_t seed = 31u * c.width + c.height;
  auto grey = [&](int x, int y) {
    seed = seed * 1103515245u + 12345u;
    // The mask wraps the ramp, giving sharp edges among the slopes: a sum of 292 becomes 36.
    return ((x * 9 + y * 4) + static_cast<int>((seed >> 16) & 0x3F)) & 0xFF;
  };
  const TestPicture picture = preview ? MakeBlockMeans(c.width, c.height, c.max_v, grey)
                                      : MakeGreyPicture(c.width, c.height, 8 * c.max_v, grey);
  ASSERT_EQ(stage_.ShowPicture(picture, c.render, preview), -1);

  DiffusionSetup setup;
  setup.grey = true;
  setup.half = half;
  setup.quarter = quarter;
  setup.zoom = half || quarter ? 1 : c.zoom;
  setup.source_error = c.reduction != 0;
  // Half and quarter size drop a partial square at the right but keep one at the bottom: 31 x 35
  // halves to 15 x 18. The preview keeps both.
  if (half) {
    setup.columns = c.width / 2;
    setup.lines = (c.height + 1) / 2;
  } else if (quarter) {
    setup.columns = c.width / 4;
    setup.lines = (c.height + 3) / 4;
  } else if (preview) {
    setup.columns = (c.width + 7) / 8;
    setup.lines = (c.height + 7) / 8 * c.zoom;
  } else {
    setup.columns = c.width;
    setup.lines = c.height * c.zoom;
  }
  // Lines already include the zoom, columns do not: 17 columns at zoom 2 are 34 pixels.
  const int pixels = half || quarter ? setup.columns : setup.columns * setup.zoom;
  EXPECT_EQ(ScreenRect(stage_.renderer.display_left, 0, pixels, setup.lines),
            ReferenceDiffusion(picture, setup, ramp))
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GreyReference,
    ::testing::Values(
        GreyCase{"monochrome, several bands", RenderGreyBand, 1, 29, 37, 2, 1, 0, 800},
        GreyCase{"source error; -e plays no part", RenderGreyBand, 1, 29, 37, 1, 1, 1, 0},
        GreyCase{"zoom 2", RenderGreyBand, 0, 17, 20, 1, 2, 0, 800},
        GreyCase{"half size, odd width and height", RenderGreyBandHalf, 2, 31, 35, 1, 1, 0, 800},
        GreyCase{"half size, source error", RenderGreyBandHalf, 2, 40, 48, 2, 1, 2, 800},
        GreyCase{"quarter size, partial squares right and below", RenderGreyBandQuarter, 4, 63,
                 45, 1, 1, 0, 800},
        GreyCase{"quarter size, source error, zoom ignored", RenderGreyBandQuarter, 4, 84, 70, 2,
                 3, 1, 800},
        GreyCase{"preview, one line per band", RenderPreviewBand, 8, 100, 60, 1, 1, 0, 800},
        GreyCase{"preview, two rows per band, last band short", RenderPreviewBand, 8, 90, 50, 2, 2,
                 1, 800}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// 100 x 60 gives 13 x 8 preview pixels, partial blocks counted; with zoom 3
// they become 39 x 24 screen pixels centred at (1120 - 39) / 2 = 540.
TEST_F(GreyRender, PreviewOfOneHundredBySixty) {
  for (int zoom : {1, 3}) {
    stage_.Reset();
    stage_.SetFrame(100, 60, 1);
    stage_.options.output_mode = 8;
    stage_.options.zoom = static_cast<int16_t>(zoom);
    stage_.options.clear_condition = 0;
    // Exact multiples of 17 leave no error to carry, so the levels can be compared without
    // dithering.
    auto level = [](int bx, int by) { return (bx + 2 * by) % 16; };
    const TestPicture means =
        MakeBlockMeans(100, 60, 1, [&](int bx, int by) { return 17 * level(bx, by); });
    ASSERT_EQ(stage_.ShowPicture(means, RenderPreviewBand, true, [] { FillScreen(9); }), -1);
    const int left = (1120 - 13 * zoom) / 2;
    EXPECT_EQ(stage_.renderer.display_left, left);
    // Output is padded with index 0 to whole groups of eight: 13 pixels become 16, 39 become 40.
    const int drawn = (13 * zoom + 7) / 8 * 8;
    // One line below and one column on each side are included, where the fill value 9 must
    // survive.
    for (int y = 0; y < 8 * zoom + 1; ++y) {
      for (int x = left - 1; x <= left + drawn; ++x) {
        int expected = 9;
        if (y < 8 * zoom && x >= left && x < left + drawn) {
          expected = x < left + 13 * zoom ? level((x - left) / zoom, y / zoom) : 0;
        }
        ASSERT_EQ(ScreenAt(x, y), expected) << "zoom " << zoom << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
