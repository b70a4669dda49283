// Where bands land: scrolling at the bottom, the window of -o, the right
// screen edge, and sizes whose screen positions pass 16 bits.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "display/render_color.h"
#include "display/render_grey.h"
#include "display/render_quarter.h"
#include "display_render_support.h"
#include "messages.h"
#include "platform_control.h"

namespace {

const std::vector<Rgb> kGridPalette = {
    {0, 0, 0},     {255, 255, 255}, {255, 0, 0},     {0, 255, 0},  {0, 0, 255},    {255, 255, 0},
    {0, 255, 255}, {255, 0, 255},   {136, 136, 136}, {68, 68, 68}, {187, 119, 51}, {51, 119, 187},
    {17, 17, 17},  {238, 170, 102}, {102, 170, 238}, {119, 0, 68},
};

using BandPlacement = RenderTest;

// Rows of exact greys 17 (y mod 16), eight pixels wide, in monochrome; at
// quarter size (side 4) 32 pixels wide, four rows of each grey.
void ShowGreyRows(DisplayStage& stage, int height, int side) {
  stage.SetFrame(8 * side, height, 1);
  stage.options.output_mode = side == 4 ? kModeQuarter : kModeMonochrome;
  const TestPicture picture =
      MakeGreyPicture(8 * side, height, 8, [&](int, int y) { return 17 * (y / side % 16); });
  ASSERT_EQ(stage.ShowPicture(picture, side == 4 ? RenderGreyBandQuarter : RenderGreyBand), -1);
}

struct TallCase {
  const char* screen;
  int height;
  int first_row_shown;  // the first line of the picture shown at screen line 0
  int side = 1;         // 4: quarter size
};

class TallPicture : public RenderTest, public ::testing::WithParamInterface<TallCase> {};

// A picture exactly as tall as the screen does not scroll; one line taller
// moves up by one line before the last band, so screen line 0 shows row 1.
TEST_P(TallPicture, ScrollsOnlyWhatPassesTheBottom) {
  const TallCase& c = GetParam();
  ScopedEnv size("MIRUKA_SCREEN_SIZE", c.screen);
  ShowGreyRows(stage_, c.height, c.side);
  ASSERT_EQ(ScreenHeight(), (c.height + c.side - 1) / c.side - c.first_row_shown);
  for (int line = 0; line < ScreenHeight(); ++line) {
    ASSERT_EQ(ScreenAt(stage_.renderer.display_left, line), (line + c.first_row_shown) % 16)
        << "line " << line;
    ASSERT_EQ(ScreenAt(stage_.renderer.display_left + 7, line), (line + c.first_row_shown) % 16)
        << "line " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TallPicture,
                         ::testing::Values(TallCase{"1120x750", 750, 0},
                                           TallCase{"1120x750", 751, 1},
                                           TallCase{"640x400", 400, 0},
                                           TallCase{"640x400", 401, 1},
                                           TallCase{"1120x750", 3000, 0, 4},
                                           TallCase{"1120x750", 2997, 0, 4},
                                           TallCase{"1120x750", 3001, 1, 4},
                                           TallCase{"640x400", 1601, 1, 4}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// Zoom 100 makes each 8-row band 800 lines, taller than the screen: the
// first band moves up 50 lines and shows its last 750; the second moves
// everything out and shows its own last 750 lines, rows 8 + (l + 50) / 100.
TEST_F(BandPlacement, BandTallerThanTheScreenShowsItsLastLines) {
  stage_.SetFrame(1, 16, 1);
  stage_.options.output_mode = 1;
  stage_.options.zoom = 100;
  stage_.options.clear_condition = 0;
  const TestPicture picture = MakeGreyPicture(1, 16, 8, [](int, int y) { return 17 * y; });
  ASSERT_EQ(stage_.ShowPicture(picture, RenderGreyBand, false, [] { FillScreen(9); }), -1);
  ASSERT_EQ(stage_.renderer.display_left, 510);
  for (int line = 0; line < 750; ++line) {
    const int row = 8 + (line + 50) / 100;
    ASSERT_EQ(ScreenAt(509, line), 9) << line;
    ASSERT_EQ(ScreenAt(510, line), row) << line;
    ASSERT_EQ(ScreenAt(609, line), row) << line;
    ASSERT_EQ(ScreenAt(610, line), 0) << line;  // padding of the last group
    ASSERT_EQ(ScreenAt(614, line), 9) << line;
  }
}

// A zoom wider than the screen leaves no column to show.
TEST_F(BandPlacement, ZoomWiderThanTheScreenDrawsNothing) {
  stage_.SetFrame(3, 20, 1);
  stage_.options.output_mode = 1;
  stage_.options.zoom = 2000;
  const TestPicture picture = MakeGreyPicture(3, 20, 8, [](int, int) { return 255; });
  ASSERT_EQ(stage_.ShowPicture(picture, RenderGreyBand), -1);
  EXPECT_EQ(ScreenRect(0, 0, ScreenWidth(), ScreenHeight()),
            std::vector<uint8_t>(static_cast<std::size_t>(ScreenWidth()) * ScreenHeight(), 0));
}

// 32767 rows in the preview at zoom 10: screen positions reach 40,950, far
// past 16 bits; the bottom of the screen shows the last 40 block rows.
TEST_F(BandPlacement, PositionsPastSixteenBitsStayInOrder) {
  ScopedEnv size("MIRUKA_SCREEN_SIZE", "640x400");
  stage_.SetFrame(8, 32767, 4);
  stage_.options.output_mode = 8;
  stage_.options.zoom = 10;
  const TestPicture means = MakeBlockMeans(8, 32767, 4, [](int, int by) { return 17 * (by % 16); });
  ASSERT_EQ(stage_.ShowPicture(means, RenderPreviewBand, true), -1);
  for (int line = 0; line < 400; ++line) {
    const int block_row = 4096 - 40 + line / 10;
    ASSERT_EQ(ScreenAt(stage_.renderer.display_left, line), block_row % 16) << line;
  }
}

struct WindowCase {
  const char* what;
  int mode, width, zoom, offset;
  int first_source;  // source column (mode 2: column pair start) at screen column 0
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.what; }
void PrintTo(const TallCase& c, std::ostream* os) {
  *os << c.screen << ", " << c.height << " rows";
}

class Window : public RenderTest, public ::testing::WithParamInterface<WindowCase> {};

// Columns of exact colours x mod 16; at half and quarter size (side 2 and 4)
// colour (x + shift) / side, the shift aligning the squares read with the
// colours, so that the squares read are each of one colour and a square read
// one column off would mix two. Screen column s shows source column
// first_source + s / zoom (the square from first_source + side x s on).
TEST_P(Window, ShowsTheColumnsFromTheOffsetOn) {
  const WindowCase& c = GetParam();
  stage_.SetFrame(c.width, 8, 1);
  stage_.SetPalette(kGridPalette);
  stage_.options.output_mode = static_cast<int16_t>(c.mode);
  stage_.options.zoom = static_cast<int16_t>(c.zoom);
  stage_.options.left_offset = static_cast<int16_t>(c.offset);
  const int side = c.mode == kModeHalf ? 2 : c.mode == kModeQuarter ? 4 : 1;
  const int shift = (side - c.first_source % side) % side;
  const TestPicture picture = MakePicture(
      c.width, 8, 8, [&](int x, int) { return kGridPalette[(x + shift) / side % 16]; });
  const BandRenderer render = side == 4   ? RenderColorBandQuarter
                              : side == 2 ? RenderColorBandHalf
                                          : RenderColorBand;
  ASSERT_EQ(stage_.ShowPicture(picture, render), -1);
  ASSERT_EQ(stage_.renderer.display_left, 0);
  for (int s = 0; s < 1120; ++s) {
    const int source = side > 1 ? (c.first_source + side * s + shift) / side
                                : c.first_source + s / c.zoom;
    ASSERT_EQ(ScreenAt(s, 0), source % 16) << c.what << ", screen column " << s;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Window,
    ::testing::Values(WindowCase{"-o5", 0, 1130, 1, 5, 5},
                      WindowCase{"-o-1: right end", 0, 1130, 1, -1, 10},
                      WindowCase{"-o99: clamped to the right end", 0, 1130, 1, 99, 10},
                      WindowCase{"zoom 2, right end: 80 / 2", 0, 600, 2, -1, 40},
                      WindowCase{"zoom 2, -o7: 7 / 2", 0, 600, 2, 7, 3},
                      WindowCase{"half size one pixel wider: read from 1", 2, 2241, 1, -1, 1},
                      WindowCase{"half size -o3: read from 6", 2, 2250, 1, 3, 6},
                      WindowCase{"quarter size -o7: full-size columns, read from 7", 4, 5000,
                                 1, 7, 7},
                      WindowCase{"quarter size -o-1: right end", 4, 5000, 1, -1, 520},
                      WindowCase{"quarter size -o600: clamped to the right end", 4, 5000, 1,
                                 600, 520},
                      WindowCase{"quarter size 4 x 1120 + 3 wide: read from 3", 4, 4483, 1,
                                 -1, 3}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The last group of a centred line whose margin is narrower than its unfilled
// pixels ends at the screen's last column; the picture's own pixels are all
// drawn, with entry 0 after them and nothing left of the picture touched.
TEST_F(BandPlacement, LastGroupKeepsInsideTheRightEdge) {
  for (int width : {1115, 1113}) {
    stage_.Reset();
    stage_.SetFrame(width, 2, 1);
    stage_.SetPalette(kGridPalette);
    stage_.options.clear_condition = 0;
    const TestPicture picture =
        MakePicture(width, 2, 8, [](int x, int) { return kGridPalette[1 + x % 15]; });
    ASSERT_EQ(stage_.ShowPicture(picture, RenderColorBand, false, [] { FillScreen(9); }), -1);
    const int left = (1120 - width) / 2;
    for (int line = 0; line < 2; ++line) {
      for (int s = 0; s < 1120; ++s) {
        int expected = 0;
        if (s < left)
          expected = 9;
        else if (s < left + width)
          expected = 1 + (s - left) % 15;
        ASSERT_EQ(ScreenAt(s, line), expected) << "width " << width << " column " << s;
      }
    }
  }
}

// A failing BIOS call while the bands are drawn stops the drawing where it
// failed: the failing group and every later band leave the screen alone, and
// the fault is the call's.
TEST_F(BandPlacement, FailedDrawingLeavesTheScreenAsItWas) {
  stage_.SetFrame(20, 24, 1);
  stage_.options.output_mode = 1;
  stage_.options.clear_condition = 0;
  const TestPicture picture = MakeGreyPicture(20, 24, 8, [](int, int) { return 255; });
  ASSERT_EQ(stage_.ShowPicture(picture, RenderGreyBand, false,
                               [] {
                                 FillScreen(9);
                                 FailNextBiosCall(0x92, 0x86, 0x21, 3, 0x8001);
                               }),
            4);
  ASSERT_TRUE(stage_.display.fault);
  EXPECT_EQ(stage_.display.fault->text, fault_text::kDrawPixelError.text);
  EXPECT_EQ(stage_.display.fault->values[0], 0x21);
  EXPECT_EQ(stage_.display.fault->values[1], 3);
  EXPECT_EQ(stage_.display.fault->values[2], -32767);
  EXPECT_EQ(ScreenRect(0, 0, ScreenWidth(), ScreenHeight()),
            std::vector<uint8_t>(static_cast<std::size_t>(ScreenWidth()) * ScreenHeight(), 9));
}

// A line copy failing in the scroll before the last band of a picture one
// line taller than the screen: no line moves, and the last band is not drawn.
TEST_F(BandPlacement, FailedScrollLeavesTheScreenAsItWas) {
  stage_.SetFrame(8, 751, 1);
  stage_.options.output_mode = 1;
  const TestPicture picture = MakeGreyPicture(8, 751, 8, [](int, int y) { return 17 * (y % 16); });
  ASSERT_EQ(stage_.ShowPicture(picture, RenderGreyBand, false,
                               [] { FailNextBiosCall(0x92, 0x87, 0x01, 0, 0); }),
            4);
  ASSERT_TRUE(stage_.display.fault);
  EXPECT_EQ(stage_.display.fault->text, fault_text::kLineCopyError.text);
  for (int line = 0; line < 750; ++line) {
    const int expected = line < 744 ? line % 16 : 0;  // the last band's lines stay clear
    ASSERT_EQ(ScreenAt(stage_.renderer.display_left, line), expected) << "line " << line;
  }
}

}  // namespace
