#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "display/setup.h"
#include "display_render_support.h"
#include "driver/command_line.h"
#include "platform/machine/emulated_screen.h"
#include "program_state.h"

namespace {

using DisplaySetUp = RenderTest;

// Runs SetUpDisplay on a screen filled with 9 beforehand.
int SetUpOnFilledScreen() {
  return RunCaptured([] {
           FillScreen(9);
           SetUpDisplay();
         })
      .exit_code;
}

struct PlacementCase {
  const char* what;
  int mode, width, zoom, offset;
  int display_left, left_offset;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.what; }

class Placement : public RenderTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(Placement, CentresNarrowPicturesAndClampsTheOffsetOfWideOnes) {
  const PlacementCase& c = GetParam();
  SetFrame(c.width, 100, 1);
  program.options.output_mode = static_cast<int16_t>(c.mode);
  program.options.zoom = static_cast<int16_t>(c.zoom);
  program.options.left_offset = static_cast<int16_t>(c.offset);
  ASSERT_EQ(SetUpOnFilledScreen(), -1);
  EXPECT_EQ(program.display_left, c.display_left) << c.what;
  EXPECT_EQ(program.options.left_offset, c.left_offset) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        PlacementCase{"exactly as wide as the screen", 0, 1120, 1, 30, 0, 0},
        PlacementCase{"narrower: centred, -o ignored", 0, 1000, 1, 50, 60, 0},
        PlacementCase{"odd margin pixel to the right", 0, 1001, 1, 0, 59, 0},
        PlacementCase{"wider, negative -o: right end", 0, 1130, 1, -50, 0, 10},
        PlacementCase{"wider, -o past the end: clamped", 0, 1130, 1, 11, 0, 10},
        PlacementCase{"wider, -o at the end: kept", 0, 1130, 1, 10, 0, 10},
        PlacementCase{"wider, -o inside: kept", 0, 1130, 1, 3, 0, 3},
        PlacementCase{"zoom 2 works in displayed pixels", 0, 600, 2, -1, 0, 80},
        PlacementCase{"monochrome zoom 3, narrower", 1, 300, 3, 7, 110, 0},
        PlacementCase{"half size of an odd width centres (w + 1) / 2", 2, 1001, 1, 0, 309, 0},
        PlacementCase{"half size wider by one pixel", 2, 2241, 1, -1, 0, 1},
        PlacementCase{"preview 100 wide at zoom 3: 39 pixels", 8, 100, 3, 0, 540, 0},
        PlacementCase{"an offset past 16 bits is held at 32767", 0, 20000, 3, -1, 0, 32767}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct ClearCase {
  int condition, mode, width, height;
  bool cleared;
};

void PrintTo(const ClearCase& c, std::ostream* os) {
  *os << "-c" << c.condition << " -m" << c.mode << " " << c.width << "x" << c.height;
}

class ClearDecision : public RenderTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearDecision, FollowsMinusC) {
  const ClearCase& c = GetParam();
  SetFrame(c.width, c.height, 1);
  program.options.clear_condition = static_cast<int16_t>(c.condition);
  program.options.output_mode = static_cast<int16_t>(c.mode);
  ASSERT_EQ(SetUpOnFilledScreen(), -1);
  EXPECT_EQ(ScreenAt(0, 0), c.cleared ? 0 : 9);
  EXPECT_EQ(ScreenAt(ScreenWidth() - 1, ScreenHeight() - 1), c.cleared ? 0 : 9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClearDecision,
    ::testing::Values(ClearCase{2, 0, 1120, 750, true}, ClearCase{1, 0, 1120, 750, false},
                      ClearCase{1, 0, 1120, 749, true}, ClearCase{1, 0, 1119, 750, true},
                      ClearCase{1, 0, 2000, 1000, false}, ClearCase{1, 2, 2240, 1499, false},
                      ClearCase{1, 2, 2238, 1500, true}, ClearCase{0, 0, 10, 10, false}));

TEST_F(DisplaySetUp, NarrowDisplayUsesItsOwnSizeForClearingAndCentring) {
  ScopedEnv size("MIRUKA_SCREEN_SIZE", "640x400");
  SetFrame(640, 400, 1);
  program.options.clear_condition = 1;
  ASSERT_EQ(SetUpOnFilledScreen(), -1);
  EXPECT_EQ(program.screen_width, 640);
  EXPECT_EQ(program.screen_height, 400);
  EXPECT_EQ(ScreenAt(0, 0), 9);  // the picture covers the whole screen: kept

  InitDefaults();
  SetFrame(100, 400, 1);
  program.options.clear_condition = 1;
  ASSERT_EQ(SetUpOnFilledScreen(), -1);
  EXPECT_EQ(program.display_left, 270);
  EXPECT_EQ(ScreenAt(0, 0), 0);
}

TEST_F(DisplaySetUp, ColourModesLoadThePaletteAndBuildTheInverseMap) {
  SetFrame(16, 16, 1);
  for (int i = 0; i < 16; ++i) {
    program.analog_palette[i][0] = static_cast<uint8_t>(16 * i);
    program.analog_palette[i][1] = static_cast<uint8_t>(255 - 16 * i);
    program.analog_palette[i][2] = static_cast<uint8_t>(i == 5 ? 255 : 0);
  }
  for (uint32_t& count : program.color_table) count = 1000;
  program.options.output_mode = 2;
  ASSERT_EQ(SetUpOnFilledScreen(), -1);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(TheScreen().registers[i][0], i);
    EXPECT_EQ(TheScreen().registers[i][1], 15 - i);
    EXPECT_EQ(TheScreen().registers[i][2], i == 5 ? 15 : 0);
  }
  EXPECT_EQ(program.color_table[0x0F0], 0u);    // green: entry 0 (0, 255, 0)
  EXPECT_EQ(program.color_table[0xF00], 15u);   // red: entry 15 (240, 15, 0)
  EXPECT_EQ(program.analog_palette[3][0], 48);  // left as it was
}

TEST_F(DisplaySetUp, GreyModesShowTheRampAndKeepItInThePalette) {
  for (int mode : {1, 8}) {
    InitDefaults();
    SetFrame(16, 16, 1);
    program.options.output_mode = static_cast<int16_t>(mode);
    for (auto& entry : program.analog_palette) entry[0] = entry[1] = entry[2] = 200;
    for (uint32_t& count : program.color_table) count = 1000;
    ASSERT_EQ(SetUpOnFilledScreen(), -1);
    for (int i = 0; i < 16; ++i) {
      for (int gun = 0; gun < 3; ++gun) {
        EXPECT_EQ(program.analog_palette[i][gun], 17 * i) << "mode " << mode;
        EXPECT_EQ(TheScreen().registers[i][gun], i) << "mode " << mode;
      }
    }
    // No inverse map in the grey modes: the histogram's array is untouched.
    EXPECT_EQ(program.color_table[0], 1000u);
    EXPECT_EQ(program.color_table[4095], 1000u);
  }
}

}  // namespace
