// The drawing of a scan as the driver does it: the refusals before the
// screen is touched, the choice of decoder, store routine and renderer by
// the mode in force and the sampling, the inverse colour map built for the
// colour modes only, and whole runs of cjpeg-made files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cjpeg.h"
#include "decode/mcu_decoders.h"
#include "decode/mcu_layout.h"
#include "decode/store.h"
#include "display/render_color.h"
#include "display/render_grey.h"
#include "display/render_quarter.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "driver/scan_consumers.h"
#include "driver/scan_routines.h"
#include "driver/viewer.h"
#include "harness.h"
#include "platform/machine/emulated_screen.h"
#include "platform_control.h"
#include "stderr_capture.h"

namespace {

// The tests enter the drawing at three depths: the choosers of routines alone, one scan through a
// consuming function, and whole files through RunPass or the command line. A Viewer carries the
// state between the steps: the options typed, the settings in force, the headers, the band planes
// and the palette. What a deeper entry skips must be supplied first, so the hand-built viewers get
// their frame and scan, and also their layout where a chooser is called directly. The emulated
// screen is shared by the process, so it is read before another run can replace its contents.
struct Factors {
  int16_t h;
  int16_t v;
};

// A viewer at the default options with `mode` in force, at the scan of a
// frame of this size whose components have these factors; the scan names
// them all, in frame order.
std::unique_ptr<Viewer> ViewerAtScan(int16_t mode, int16_t width, int16_t height,
                                     const std::vector<Factors>& factors) {
  auto viewer = std::make_unique<Viewer>();
  viewer->options = DefaultOptions();
  // Only the mode in force is set; the options keep their default. A test that needs the two to
  // differ changes the options itself.
  viewer->settings.output_mode = mode;
  Frame& frame = viewer->frame;
  frame.width = width;
  frame.height = height;
  frame.component_count = static_cast<int16_t>(factors.size());
  int c = 0;
  for (const Factors& f : factors) {
    // Identifiers count from 1 and indexes from 0: the scan entry carries both, the identifier
    // first and the index of its frame component last.
    frame.components[c] = ComponentSpec{static_cast<int16_t>(c + 1), f.h, f.v, 0};
    viewer->scan.entries[c] = ScanComponent{static_cast<int16_t>(c + 1), 0, 0,
                                            static_cast<int16_t>(c)};
    // The maxima are taken over all components, not just the first. For 2 x 2, 1 x 1 and 4 x 2
    // they come to 4 x 2, which leaves the luma below the maximum and decides which store routine
    // fits.
    frame.max_h = std::max(frame.max_h, f.h);
    frame.max_v = std::max(frame.max_v, f.v);
    ++c;
  }
  viewer->scan.entry_count = frame.component_count;
  viewer->scan.interleaved = frame.component_count > 1;
  return viewer;
}

// Nothing drawn, cleared or loaded into the registers, the screen file not
// even consulted.
void ExpectScreenUntouched() {
  // Zero registers prove something only when the run began with them cleared, so this belongs
  // straight after a RunStage that draws nothing and loads no palette.
  const EmulatedScreen& screen = TheScreen();
  EXPECT_FALSE(screen.changed);
  EXPECT_FALSE(screen.content_loaded);
  for (const auto& entry : screen.registers) {
    EXPECT_EQ(entry[0], 0);
    EXPECT_EQ(entry[1], 0);
    EXPECT_EQ(entry[2], 0);
  }
}

// ---------------------------------------------------------------------------
// Refusals

TEST(ScanDriverTest, RefusesWhatItCannotShow) {
  struct Case {
    const char* name;
    std::vector<Factors> factors;
    bool interleaved;
    // Each case names its own point of entry. The non-interleaved refusal is reached through
    // ConsumeScan, the others directly through the function that draws that kind of scan.
    Status (*consume)(Viewer&);
    int failing_allocation;  // -1: none
    const char* message;
  };
  const Case cases[] = {
      {"two components", {{1, 1}, {1, 1}}, true, DrawInterleavedScan, -1,
       "色空間が未知なので表示できません。\n"},
      {"four components", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, true, DrawInterleavedScan, -1,
       "色空間が未知なので表示できません。\n"},
      {"three components, one in the scan", {{2, 2}, {1, 1}, {1, 1}}, false, ConsumeScan, -1,
       "Non-interleave はサポートしていません。\n"},
      {"no memory for the first plane", {{2, 2}, {1, 1}, {1, 1}}, true, DrawInterleavedScan, 0,
       "メモリーが足りません。\n"},
      {"no memory for the third plane", {{2, 2}, {1, 1}, {1, 1}}, true, DrawInterleavedScan, 2,
       "メモリーが足りません。\n"},
      {"no memory for the grey plane", {{1, 1}}, false, DrawSingleComponentScan, 0,
       "メモリーが足りません。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto viewer = ViewerAtScan(kModeColor, 640, 480, c.factors);
    // Replaces what ViewerAtScan derived from the number of components. Three components with one
    // scan entry is a valid frame whose scan is not interleaved, and the helper alone cannot make
    // that.
    viewer->scan.interleaved = c.interleaved;
    if (!c.interleaved) viewer->scan.entry_count = 1;
    ViewerRun run = RunStage([&] {
      // Set inside the stage, when the viewer already exists, so the count applies to what the
      // consumer allocates: 0 fails its first plane and 2 its third.
      FailAllocationAfter(c.failing_allocation);
      return c.consume(*viewer);
    });
    EXPECT_EQ(run.output, Sjis(c.message));
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_TRUE(run.restores_text_screen);
    ExpectScreenUntouched();
    EXPECT_EQ(TheScreen().console_mode, 0);  // the picture was never shown
    // Checked for every refusal, since in the third-plane case two planes had already been
    // obtained.
    for (const BandPlane& plane : viewer->bands.planes) EXPECT_EQ(plane.plane, nullptr);
  }
  ResetPlatform();
}

// ---------------------------------------------------------------------------
// The choice of routines

TEST(ScanDriverTest, ChoosesRoutinesByModeAndSampling) {
  struct Case {
    const char* name;
    int16_t mode;
    std::vector<Factors> factors;
    McuDecoder decode;
    StoreRoutine store;
    BandRenderer render;
  };
  // The fixed RGB routines fit only when the luma has the maximum factors and both chroma
  // components are 1 x 1; 2 x 2 with one chroma at 2 x 1 already needs the resampling one.
  // Monochrome looks at the luma alone and resamples only when it lies below the maximum. Preview
  // takes block means, whatever the sampling.
  const Case cases[] = {
      {"4:4:4 colour", 0, {{1, 1}, {1, 1}, {1, 1}}, DecodeMcu, StoreRgb1x1, RenderColorBand},
      {"4:2:2 colour", 0, {{2, 1}, {1, 1}, {1, 1}}, DecodeMcu, StoreRgb2x1, RenderColorBand},
      {"4:2:0 half size", 2, {{2, 2}, {1, 1}, {1, 1}}, DecodeMcu, StoreRgb2x2,
       RenderColorBandHalf},
      {"4:2:2 quarter size", 4, {{2, 1}, {1, 1}, {1, 1}}, DecodeMcu, StoreRgb2x1,
       RenderColorBandQuarter},
      {"luma 1 x 2", 0, {{1, 2}, {1, 1}, {1, 1}}, DecodeMcu, StoreRgbResampled, RenderColorBand},
      {"chroma 2 x 1 beside 2 x 2", 0, {{2, 2}, {2, 1}, {1, 1}}, DecodeMcu, StoreRgbResampled,
       RenderColorBand},
      {"luma 2 x 2 below chroma 4 x 2", 0, {{2, 2}, {1, 1}, {4, 2}}, DecodeMcu,
       StoreRgbResampled, RenderColorBand},
      {"monochrome, luma at the maximum", 1, {{2, 2}, {1, 1}, {1, 1}}, DecodeMcuLuma, StoreGrey,
       RenderGreyBand},
      {"monochrome, luma below the maximum", 1, {{1, 1}, {2, 2}, {1, 1}}, DecodeMcuLuma,
       StoreGreyResampled, RenderGreyBand},
      {"preview", 8, {{2, 2}, {1, 1}, {1, 1}}, DecodeMcuDc, StoreBlockMeans, RenderPreviewBand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto viewer = ViewerAtScan(c.mode, 64, 64, c.factors);
    // The choosers receive nothing but the viewer, and one built by hand has no layout yet, so it
    // has to be derived from the frame before they are called.
    viewer->bands.layout = LayoutOfFrame(viewer->frame);
    const ScanRoutines routines = ChooseInterleavedRoutines(*viewer);
    EXPECT_EQ(routines.decode_mcu, c.decode);
    EXPECT_EQ(routines.store, c.store);
    EXPECT_EQ(routines.render, c.render);
  }

  // With one component there is no chroma to skip, so monochrome uses the full DecodeMcu here and
  // not the luma-only decoder. The colour mode also ends in the grey renderers, and the mode
  // changes only the size or selects the preview.
  const Case grey_cases[] = {
      {"grey colour mode", 0, {{1, 1}}, DecodeMcu, StoreGrey, RenderGreyBand},
      {"grey monochrome", 1, {{1, 1}}, DecodeMcu, StoreGrey, RenderGreyBand},
      {"grey half size", 2, {{1, 1}}, DecodeMcu, StoreGrey, RenderGreyBandHalf},
      {"grey quarter size", 4, {{1, 1}}, DecodeMcu, StoreGrey, RenderGreyBandQuarter},
      {"grey preview", 8, {{1, 1}}, DecodeMcuDc, StoreBlockMeans, RenderPreviewBand},
  };
  for (const Case& c : grey_cases) {
    SCOPED_TRACE(c.name);
    auto viewer = ViewerAtScan(c.mode, 64, 64, c.factors);
    viewer->bands.layout = LayoutOfFrame(viewer->frame);
    const ScanRoutines routines = ChooseSingleComponentRoutines(*viewer);
    EXPECT_EQ(routines.decode_mcu, c.decode);
    EXPECT_EQ(routines.store, c.store);
    EXPECT_EQ(routines.render, c.render);
  }

  // The mode in force decides, not the one typed: a ZEPHA segment that
  // forbids colour reduction leaves -m0 in the options and monochrome in
  // the settings.
  {
    SCOPED_TRACE("options colour, monochrome in force");
    auto viewer = ViewerAtScan(kModeMonochrome, 64, 64, {{2, 2}, {1, 1}, {1, 1}});
    // A chooser that read the options would return the RGB store and the colour renderer for this
    // frame, so all three checks below would fail.
    viewer->options.output_mode = kModeColor;
    viewer->bands.layout = LayoutOfFrame(viewer->frame);
    const ScanRoutines routines = ChooseInterleavedRoutines(*viewer);
    EXPECT_EQ(routines.decode_mcu, DecodeMcuLuma);
    EXPECT_EQ(routines.store, StoreGrey);
    EXPECT_EQ(routines.render, RenderGreyBand);
  }
}

// ---------------------------------------------------------------------------
// The inverse colour map

TEST(ScanDriverTest, ColourModesBuildTheInverseMapGreyModesLeaveIt) {
  TempDir folder;
  const std::string path = folder.File("colour.jpg");
  WriteFileBytes(path, Cjpeg(SyntheticPhoto(16, 16, 3, 2), {"-sample", "2x2"}));
  // No palette index can be 77, as the palette has 16 entries, so a value left in the table cannot
  // be mistaken for a computed one.
  constexpr uint8_t kUntouched = 77;
  for (int16_t mode : {kModeColor, kModeHalf, kModeQuarter, kModeMonochrome, kModePreview}) {
    SCOPED_TRACE(mode);
    auto viewer = std::make_unique<Viewer>();
    viewer->options = DefaultOptions();
    viewer->options.info_level = 0;
    viewer->options.output_mode = mode;
    viewer->settings.output_mode = mode;
    viewer->settings.palette_settled = true;
    for (int i = 0; i < kPaletteEntries; ++i) {
      // Red rises while green falls, from (0, 255, 0) to (240, 15, 0), which puts the entries
      // nearest to pure green and pure red at opposite ends. Entry 5 alone has blue, at (80, 175,
      // 255), far from both.
      viewer->settings.palette.entries[i][0] = static_cast<uint8_t>(16 * i);
      viewer->settings.palette.entries[i][1] = static_cast<uint8_t>(255 - 16 * i);
      viewer->settings.palette.entries[i][2] = static_cast<uint8_t>(i == 5 ? 255 : 0);
    }
    std::fill(std::begin(viewer->map.nearest), std::end(viewer->map.nearest), kUntouched);
    ViewerRun run = RunStage([&]() -> Status {
      OpenAsInput(viewer->input.buffer, path);
      // The headers are really read here, because drawing needs the frame, the scan and the tables
      // from them and the input standing at the first byte of the scan data.
      HeaderReader walk = viewer->HeaderWalk();
      const WalkResult headers = ReadHeadersToScan(walk);
      if (headers.fault) return headers.fault;
      EXPECT_EQ(headers.end, WalkEnd::kScan);
      return DrawInterleavedScan(*viewer);
    });
    CloseInput(viewer->input.buffer);
    EXPECT_EQ(run.exit_code, -1) << run.output;
    const InverseColorMap& map = viewer->map;
    if (NeedsPalette(mode)) {
      EXPECT_EQ(map.nearest[ColorTableIndex(0, 15, 0)], 0);   // green: entry 0 (0, 255, 0)
      EXPECT_EQ(map.nearest[ColorTableIndex(15, 0, 0)], 15);  // red: entry 15 (240, 15, 0)
    } else {
      // The whole table is counted, so a single entry written in a mode without a palette is
      // enough to fail.
      EXPECT_EQ(std::count(std::begin(map.nearest), std::end(map.nearest), kUntouched),
                kColorTableSize);
    }
  }
  ResetPlatform();
}

// ---------------------------------------------------------------------------
// Whole runs

// The passes of a run on the test's own viewer, as RunViewer runs them: a
// second pass with the palette settled when the first leaves a colour mode
// without one.
Status RunPassesOn(Viewer& viewer, const std::string& path) {
  OpenAsInput(viewer.input.buffer, path);
  Status fault = RunPass(viewer);
  // Closed before the fault is looked at, so a failed first pass leaves no input open either.
  CloseInput(viewer.input.buffer);
  // Three ways to be done after one pass: a fault, a mode that needs no palette, or a palette the
  // first pass settled itself, as a greyscale file does. The mode is read from the settings after
  // the pass, not from what the caller asked for.
  if (fault || !NeedsPalette(viewer.settings.output_mode) || viewer.settings.palette_settled) {
    return fault;
  }
  OpenAsInput(viewer.input.buffer, path);
  // Both must be set before the pass begins. With the palette still unsettled, a colour mode would
  // prescan the file again instead of drawing it.
  viewer.settings.palette_settled = true;
  viewer.pass = Pass::kSecond;
  fault = RunPass(viewer);
  CloseInput(viewer.input.buffer);
  return fault;
}

// The viewer as it stands before its first pass. The mode goes into both the options and the
// settings, so the one typed and the one in force agree, while frame and scan stay empty because
// RunPass fills them from the file.
std::unique_ptr<Viewer> ViewerForRun(int16_t mode) {
  auto viewer = std::make_unique<Viewer>();
  viewer->options = DefaultOptions();
  viewer->options.info_level = 0;
  viewer->options.output_mode = mode;
  viewer->settings.output_mode = mode;
  return viewer;
}

TEST(ScanDriverRunTest, GreyscaleFileSettlesTheGreyRamp) {
  TempDir folder;
  const std::string path = folder.File("grey.jpg");
  WriteFileBytes(path, Cjpeg(SyntheticPhoto(64, 40, 1, 5), {"-grayscale", "-sample", "2x2"}));

  ViewerRun whole = RunViewerInProcess({"-i0", path});
  EXPECT_EQ(whole.exit_code, 0) << whole.output;
  // The registers hold 4-bit levels and the settings 8-bit ones, so the same ramp is i here and 17
  // * i below: entry 15 is 15 in a register and 255 in the settings.
  for (int i = 0; i < kRegisterCount; ++i) {
    for (int gun = 0; gun < 3; ++gun) EXPECT_EQ(TheScreen().registers[i][gun], i);
  }

  // The colour mode is the one that would call for a prescan, so it shows that a greyscale file
  // spares the second pass.
  auto viewer = ViewerForRun(kModeColor);
  ViewerRun run = RunStage([&] { return RunPassesOn(*viewer, path); });
  EXPECT_EQ(run.exit_code, -1) << run.output;
  EXPECT_TRUE(viewer->settings.palette_settled);
  EXPECT_EQ(viewer->pass, Pass::kFirst);  // settled in the first pass: no second
  for (int i = 0; i < kPaletteEntries; ++i) {
    for (int gun = 0; gun < 3; ++gun) {
      EXPECT_EQ(viewer->settings.palette.entries[i][gun], 17 * i);
    }
  }
  // Released after the scan.
  for (const BandPlane& plane : viewer->bands.planes) EXPECT_EQ(plane.plane, nullptr);
  ResetPlatform();
}

TEST(ScanDriverRunTest, ColourFilesRunThroughEveryMode) {
  // Odd sizes, so that the last MCU column and the last band reach past the
  // picture; the renderers read the planes under the sanitizers.
  struct Case {
    const char* sample;
    int16_t mode;
  };
  const Case cases[] = {{"2x2", 0}, {"2x2", 1}, {"2x1", 2}, {"1x2", 8}, {"1x1", 1}, {"1x2", 0},
                        {"1x1", 2}, {"2x1", 8}, {"2x2", 4}, {"1x2", 4}, {"1x1", 3}};
  TempDir folder;
  const std::string path = folder.File("colour.jpg");
  // At 2x2 the 37 x 29 picture needs 3 x 2 MCUs of 16 x 16, that is 48 x 32 samples: 11 columns
  // and 3 rows lie outside it.
  const Image source = SyntheticPhoto(37, 29, 3, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sample) + " -m" + std::to_string(c.mode));
    WriteFileBytes(path, Cjpeg(source, {"-sample", c.sample}));

    ViewerRun whole = RunViewerInProcess({"-i0", "-m" + std::to_string(c.mode), path});
    EXPECT_EQ(whole.exit_code, 0) << whole.output;

    // The run from the command line keeps its viewer to itself. The same file therefore goes
    // through the passes again on a viewer the test owns, whose planes can be inspected
    // afterwards.
    auto viewer = ViewerForRun(c.mode);
    ViewerRun run = RunStage([&] { return RunPassesOn(*viewer, path); });
    EXPECT_EQ(run.exit_code, -1) << run.output;
    EXPECT_TRUE(TheScreen().changed);  // drawn
    for (const BandPlane& plane : viewer->bands.planes) EXPECT_EQ(plane.plane, nullptr);
  }
  ResetPlatform();
}

// -m3 draws what the mode it takes draws, in both passes of a prescanned
// file, and says once on standard error which mode it took.
TEST(ScanDriverRunTest, FitDrawsAsTheModeItTakesAndSaysWhich) {
  struct Case {
    int width, height, components;
    const char* screen;
    const char* mode;
    const char* note;
  };
  // Full size is tried first, then half, then quarter. 1500 x 200 is too wide for 1120 but fits as
  // 750 x 100. 4600 x 24 is still 1150 wide at a quarter, and that mode is taken all the same
  // because there is none smaller.
  const Case cases[] = {
      {64, 40, 3, "1120x750", "-m0",
       "miruka: -m3 takes mode 0 (full size): 64 x 40 fits the 1120 x 750 screen\n"},
      {1500, 200, 3, "1120x750", "-m2",
       "miruka: -m3 takes mode 2 (half size): 750 x 100 fits the 1120 x 750 screen\n"},
      {1000, 300, 1, "640x400", "-m2",
       "miruka: -m3 takes mode 2 (half size): 500 x 150 fits the 640 x 400 screen\n"},
      {4600, 24, 1, "1120x750", "-m4",
       "miruka: -m3 takes mode 4 (quarter size): 1150 x 6 is the smallest and does not fit "
       "the 1120 x 750 screen\n"},
  };
  TempDir folder;
  const std::string path = folder.File("fit.jpg");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " on " + c.screen);
    // Lives to the end of the loop body, so both the explicit run and the fitted one see the same
    // screen size.
    ScopedEnv size("MIRUKA_SCREEN_SIZE", c.screen);
    WriteFileBytes(path, Cjpeg(SyntheticPhoto(c.width, c.height, c.components, 4),
                               {"-sample", "2x2"}));
    ViewerRun explicit_run = RunViewerInProcess({"-i0", c.mode, path});
    ASSERT_EQ(explicit_run.exit_code, 0) << explicit_run.output;
    // A copy, since the fitted run draws on the same emulated screen and would overwrite the
    // picture to compare with.
    const std::vector<uint8_t> explicit_screen = TheScreen().pixels;

    // Started only after the explicit run, so that nothing from that run can mix with the note.
    StderrCapture errors;
    ViewerRun fit_run = RunViewerInProcess({"-i0", "-m3", path});
    // Equality with the whole text also proves the note is not repeated: the colour files are read
    // twice, once for the prescan and once to draw.
    EXPECT_EQ(errors.Finish(), c.note);
    EXPECT_EQ(fit_run.exit_code, 0) << fit_run.output;
    EXPECT_EQ(fit_run.output, explicit_run.output);
    EXPECT_TRUE(TheScreen().pixels == explicit_screen);
  }
  ResetPlatform();
}

}  // namespace
