/*
 * Checks where a picture lands on the display, whether the old screen is cleared and which colours
 * are loaded, before any picture row is drawn. Each test sets a frame size and options on the
 * shared stage_, runs the set-up inside RunStage, then reads the renderer's placement, the pixels
 * left on the emulated screen or its colour registers. Options and palette must be in place before
 * the set-up runs, since it works from them. The placement and clearing rules are tables of cases;
 * the size reported by the display, the fit mode, the palettes and a failing palette call have
 * tests of their own.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "display/setup.h"
#include "display_render_support.h"
#include "messages.h"
#include "platform/machine/emulated_screen.h"
#include "platform_control.h"

namespace {

using DisplaySetUp = RenderTest;

// Runs SetUpDisplay on a screen filled with 9 beforehand: the fault's exit
// code, or -1.
int SetUpOnFilledScreen(DisplayStage& stage) {
  return RunStage([&] {
           // 9 is non-zero, so a pixel read back later tells a cleared screen (0) from an
           // untouched one (9).
           FillScreen(9);
           return stage.SetUp();
         })
      .exit_code;
}

// The first four numbers go in as options and frame width, the last two are the expected results.
// The height is fixed at 100 by the test, low enough that in fit mode the width alone picks the
// size.
struct PlacementCase {
  const char* what;
  int mode, width, zoom, offset;
  int display_left, left_offset;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the type it prints.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.what; }

class Placement : public RenderTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(Placement, CentresNarrowPicturesAndClampsTheOffsetOfWideOnes) {
  const PlacementCase& c = GetParam();
  stage_.SetFrame(c.width, 100, 1);
  stage_.options.output_mode = static_cast<int16_t>(c.mode);
  stage_.options.zoom = static_cast<int16_t>(c.zoom);
  stage_.options.left_offset = static_cast<int16_t>(c.offset);
  // -1 means that the set-up ended without a fault; the assertion stops the test otherwise, as the
  // placement would then mean nothing.
  ASSERT_EQ(SetUpOnFilledScreen(stage_), -1);
  EXPECT_EQ(stage_.renderer.display_left, c.display_left) << c.what;
  EXPECT_EQ(stage_.renderer.left_offset, c.left_offset) << c.what;
}

// The screen is 1120 wide. A narrower picture gets half the spare width, rounded down: 1001 leaves
// 119, so 59. A wider one starts at column 0 and its offset is limited to the excess: 600 at zoom
// 2 is 1200, so at most 80. Preview rounds 100 / 8 up to 13, and 13 * 3 = 39 centres at 540.
// Quarter size counts the offset in source columns, 5000 - 4 * 1120 = 520, and may exceed 32767,
// where the zoomed full size may not: 60000 - 1120 = 58880 is held there.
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
        PlacementCase{"an offset past 16 bits is held at 32767", 0, 20000, 3, -1, 0, 32767},
        PlacementCase{"quarter size centres (w + 3) / 4, the zoom ignored", 4, 1001, 3, 9, 434, 0},
        PlacementCase{"quarter size -o in full-size columns: kept", 4, 5000, 1, 7, 0, 7},
        PlacementCase{"quarter size -o at the end: kept", 4, 5000, 1, 520, 0, 520},
        PlacementCase{"quarter size -o past the end: the right end", 4, 5000, 1, 521, 0, 520},
        PlacementCase{"quarter size wider by one pixel", 4, 4481, 1, -1, 0, 1},
        PlacementCase{"quarter size: the right end past 16 bits", 4, 65535, 1, -1, 0, 61055},
        PlacementCase{"fit takes full size with the zoom", 3, 560, 2, 5, 0, 0},
        PlacementCase{"fit takes half size", 3, 2000, 2, 5, 60, 0},
        PlacementCase{"fit takes quarter size, -o in full-size columns", 3, 5000, 1, -1, 0, 520}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The sizes are those of the source picture; whether it covers the screen is judged by the size
// shown in the given mode.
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
  stage_.SetFrame(c.width, c.height, 1);
  stage_.options.clear_condition = static_cast<int16_t>(c.condition);
  stage_.options.output_mode = static_cast<int16_t>(c.mode);
  ASSERT_EQ(SetUpOnFilledScreen(stage_), -1);
  // Opposite corners are read, so a clear that covers only part of the screen is noticed.
  EXPECT_EQ(ScreenAt(0, 0), c.cleared ? 0 : 9);
  EXPECT_EQ(ScreenAt(ScreenWidth() - 1, ScreenHeight() - 1), c.cleared ? 0 : 9);
}

// Condition 2 clears even under a full-size picture, 0 keeps the screen even under a tiny one, and
// 1 clears when either side falls short of 1120x750. Reduced sizes round up first: 4477x2997 at a
// quarter is exactly 1120x750 and keeps the screen, while 4476 gives 1119 and clears it. Under
// fit, 2242 halves to 1121, one too wide, so the quarter size of 561 is taken and the screen is
// cleared.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClearDecision,
    ::testing::Values(ClearCase{2, 0, 1120, 750, true}, ClearCase{1, 0, 1120, 750, false},
                      ClearCase{1, 0, 1120, 749, true}, ClearCase{1, 0, 1119, 750, true},
                      ClearCase{1, 0, 2000, 1000, false}, ClearCase{1, 2, 2240, 1499, false},
                      ClearCase{1, 2, 2238, 1500, true}, ClearCase{0, 0, 10, 10, false},
                      ClearCase{1, 4, 4477, 2997, false}, ClearCase{1, 4, 4476, 3000, true},
                      ClearCase{1, 4, 4480, 2996, true}, ClearCase{1, 3, 1120, 750, false},
                      ClearCase{1, 3, 2240, 1500, false}, ClearCase{1, 3, 2242, 1500, true}));

TEST_F(DisplaySetUp, NarrowDisplayUsesItsOwnSizeForClearingAndCentring) {
  ScopedEnv size("MIRUKA_SCREEN_SIZE", "640x400");
  stage_.SetFrame(640, 400, 1);
  stage_.options.clear_condition = 1;
  ASSERT_EQ(SetUpOnFilledScreen(stage_), -1);
  EXPECT_EQ(stage_.display.screen_width, 640);
  EXPECT_EQ(stage_.display.screen_height, 400);
  EXPECT_EQ(ScreenAt(0, 0), 9);  // the picture covers the whole screen: kept

  stage_.Reset();
  stage_.SetFrame(100, 400, 1);
  stage_.options.clear_condition = 1;
  ASSERT_EQ(SetUpOnFilledScreen(stage_), -1);
  // Centred on the reported width: (640 - 100) / 2 = 270, where 1120 would give 510.
  EXPECT_EQ(stage_.renderer.display_left, 270);
  EXPECT_EQ(ScreenAt(0, 0), 0);
}

// -m3 takes its mode at set-up, for the renderer and for the routines the
// driver picks afterwards, with the screen the display reports.
TEST_F(DisplaySetUp, FitTakesTheModeForTheScreenInForce) {
  struct FitCase {
    const char* screen;
    int width, height;
    int16_t mode;
  };
  // Fit takes the largest size that fits both ways. 1121 is one column too wide, so its height of
  // 10 does not help; 1281 halves to 641, still over 640, and goes down to a quarter.
  const FitCase cases[] = {{"1120x750", 1120, 750, kModeColor},
                           {"1120x750", 1121, 10, kModeHalf},
                           {"640x400", 1120, 750, kModeHalf},
                           {"640x400", 1281, 800, kModeQuarter}};
  for (const FitCase& c : cases) {
    ScopedEnv size("MIRUKA_SCREEN_SIZE", c.screen);
    stage_.Reset();
    stage_.SetFrame(c.width, c.height, 1);
    stage_.options.output_mode = kModeFit;
    ASSERT_EQ(SetUpOnFilledScreen(stage_), -1);
    EXPECT_EQ(stage_.renderer.output_mode, c.mode) << c.screen << " " << c.width;
    EXPECT_EQ(stage_.settings.output_mode, c.mode) << c.screen << " " << c.width;
  }
}

TEST_F(DisplaySetUp, ColourModesLoadThePalette) {
  stage_.SetFrame(16, 16, 1);
  AnalogPalette& palette = stage_.settings.palette;
  for (int i = 0; i < 16; ++i) {
    // The registers hold the upper four bits of each value: 16 * i gives i, and 255 - 16 * i gives
    // 15 - i. The three guns get different patterns so that swapped guns or entries show up.
    palette.entries[i][0] = static_cast<uint8_t>(16 * i);
    palette.entries[i][1] = static_cast<uint8_t>(255 - 16 * i);
    palette.entries[i][2] = static_cast<uint8_t>(i == 5 ? 255 : 0);
  }
  stage_.options.output_mode = 2;
  ASSERT_EQ(SetUpOnFilledScreen(stage_), -1);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(TheScreen().registers[i][0], i);
    EXPECT_EQ(TheScreen().registers[i][1], 15 - i);
    EXPECT_EQ(TheScreen().registers[i][2], i == 5 ? 15 : 0);
  }
  EXPECT_EQ(palette.entries[3][0], 48);  // left as it was
}

TEST_F(DisplaySetUp, GreyModesShowTheRampAndKeepItInThePalette) {
  for (int mode : {1, 8}) {
    stage_.Reset();
    stage_.SetFrame(16, 16, 1);
    stage_.options.output_mode = static_cast<int16_t>(mode);
    // 200 is no multiple of 17, so an entry that the ramp fails to overwrite cannot pass for a
    // grey step.
    for (auto& entry : stage_.settings.palette.entries) entry[0] = entry[1] = entry[2] = 200;
    ASSERT_EQ(SetUpOnFilledScreen(stage_), -1);
    for (int i = 0; i < 16; ++i) {
      for (int gun = 0; gun < 3; ++gun) {
        // 17 * i spreads 16 greys over 0 to 255, and its upper four bits are i again: 17 * 5 = 85
        // is 0x55, register value 5.
        EXPECT_EQ(stage_.settings.palette.entries[i][gun], 17 * i) << "mode " << mode;
        EXPECT_EQ(TheScreen().registers[i][gun], i) << "mode " << mode;
      }
    }
  }
}

// The mode in force, not the one of the options, decides: a file that forbids
// colour reduction is shown in greys with the ramp, also under -m0.
TEST_F(DisplaySetUp, TheModeInForceDecidesTheRampAndTheSize) {
  stage_.SetFrame(1000, 16, 1);
  stage_.options.output_mode = 0;
  stage_.options.zoom = 2;
  stage_.PrepareRenderer();
  stage_.renderer.output_mode = 8;  // as the driver sets it for a forced preview
  ASSERT_EQ(RunStage([&] {
              // Called directly, SetUpDisplay leaves a fault in the display, so the lambda hands
              // that on as the stage's result.
              SetUpDisplay(stage_.renderer, stage_.settings);
              return stage_.display.fault;
            }).exit_code,
            -1);
  // Preview shows 1000 / 8 = 125 columns, 250 at zoom 2, hence 435. The full size of -m0 would be
  // 2000 wide and start at 0.
  EXPECT_EQ(stage_.renderer.display_left, (1120 - 125 * 2) / 2);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(TheScreen().registers[i][0], i) << i;
}

// A failing palette call ends the set-up there: no further entry reaches the
// display and nothing is placed; the fault names the call's AH, DX and CX.
TEST_F(DisplaySetUp, PaletteFaultStopsTheSetUp) {
  stage_.SetFrame(100, 16, 1);
  stage_.options.output_mode = 1;
  stage_.options.left_offset = 7;
  const ViewerRun run = RunStage([&] {
    FillScreen(9);
    // The last three arguments come back in the message as AH, DX and CX; DX is printed as a
    // signed 16-bit number, so 0xFFFF reads -1.
    FailNextBiosCall(0x92, 0x83, 0x03, 0xFFFF, 12);
    return stage_.SetUp();
  });
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_TRUE(run.restores_text_screen);
  EXPECT_EQ(run.output, Sjis("パレットの設定中にエラー検出( AH=3 , DX=-1 , CX=12 )\n"));
  ASSERT_TRUE(stage_.display.fault);
  EXPECT_EQ(stage_.display.fault->text, fault_text::kPaletteSetError.text);
  // A loaded ramp would put i in register i, so zeros throughout show that no entry got through.
  for (int i = 0; i < 16; ++i) {
    for (int gun = 0; gun < 3; ++gun) EXPECT_EQ(TheScreen().registers[i][gun], 0) << i;
  }
  // A finished set-up would have centred the 100 columns at (1120 - 100) / 2 = 510.
  EXPECT_EQ(stage_.renderer.display_left, 0);
  EXPECT_EQ(stage_.renderer.left_offset, 0);
  EXPECT_EQ(ScreenAt(0, 0), 0);  // InitDisplay had cleared the screen before
}

}  // namespace
