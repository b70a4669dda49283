// The scan drivers: band geometry and the planes, the refusals and their
// messages, the choice of decoder, store routine and renderer, the band loop,
// and, as an independent yardstick, whole pictures assembled from the bands
// that the store routines fill, judged against djpeg's decode of the same
// cjpeg-made files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decode/band_buffer.h"
#include "decode_scan_setup.h"
#include "decode/mcu.h"
#include "decode/scan_drivers.h"
#include "decode/store.h"
#include "display/render_color.h"
#include "display/render_grey.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "platform/machine/emulated_screen.h"
#include "platform/os/files.h"
#include "platform/testing/platform_control.h"
#include "program_state.h"
#include "stream/markers.h"
#include "stream/read_buffer.h"
#include "support/cjpeg.h"
#include "support/harness.h"

namespace {

// Sampling factors of one component, in blocks per MCU across and down. Lists of them are in frame
// order, so the first entry is the luminance, or the only component of a grey frame.
struct Factors {
  int h;
  int v;
};

// The order matters: InitDefaults fills in a program that has just been zeroed, and clearing
// afterwards would wipe the defaults. The clearing also forgets the plane pointers without freeing
// anything, so a test that allocated bands releases them before it resets.
void ResetProgram() {
  std::memset(&program, 0, sizeof program);
  InitDefaults();
}

// A frame of the given size and factors, the scan naming its components in
// frame order.
void SetFrame(int width, int height, const std::vector<Factors>& factors) {
  DecoderState& d = program.decoder;
  d.width = static_cast<int16_t>(width);
  d.height = static_cast<int16_t>(height);
  d.component_count = static_cast<int16_t>(factors.size());
  // The maxima are rebuilt from 0, because std::max would otherwise keep a larger factor from an
  // earlier SetFrame call in the same test.
  d.max_h = 0;
  d.max_v = 0;
  // At most four components are described, while component_count above takes the full size of the
  // list. Ids count from 1 and component_index from 0, so mixing up the two shows as a wrong
  // component.
  for (std::size_t c = 0; c < factors.size() && c < 4; ++c) {
    d.components[c].component_id = static_cast<int16_t>(c + 1);
    d.components[c].h = static_cast<int16_t>(factors[c].h);
    d.components[c].v = static_cast<int16_t>(factors[c].v);
    d.scan_components[c].component_id = static_cast<int16_t>(c + 1);
    d.scan_components[c].component_index = static_cast<int16_t>(c);
    d.max_h = std::max<int16_t>(d.max_h, d.components[c].h);
    d.max_v = std::max<int16_t>(d.max_v, d.components[c].v);
  }
}

// True when nothing was drawn and no register holds a value: the changed flag is clear and the
// first three fields of every register entry are 0.
bool ScreenUntouched() {
  const EmulatedScreen& screen = TheScreen();
  if (screen.changed) return false;
  for (const auto& entry : screen.registers) {
    if (entry[0] != 0 || entry[1] != 0 || entry[2] != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Band geometry and the planes

TEST(BandBufferTest, StrideAndRowsFollowTheMcuSize) {
  struct Case {
    int width;
    Factors max;
    int32_t stride;
    int32_t rows;
  };
  // The stride is the width rounded up to whole MCUs of 8 * h columns, and the rows are 8 * v.
  // Width 100 with h = 3 needs 5 MCUs of 24 columns, hence 120. Width 32767 with h = 3 needs 1366
  // of them, hence 32784, which no longer fits in a signed 16-bit value.
  const Case cases[] = {
      {17, {2, 2}, 32, 16},       // 4:2:0: two MCUs, columns 17 to 31 past the edge
      {640, {2, 2}, 640, 16},     // the typical run
      {1, {1, 1}, 8, 8},          //
      {100, {3, 2}, 120, 16},     // MCUs of 24 columns
      {32767, {4, 4}, 32768, 32}, // the widest frame: no 16-bit wrap
      {32767, {3, 1}, 32784, 8},  //
  };
  for (const Case& c : cases) {
    ResetProgram();
    // The picture is only 8 lines high, yet 16 or 32 rows are expected: a band has the height of
    // an MCU and is not cut to the picture.
    SetFrame(c.width, 8, {{c.max.h, c.max.v}, {1, 1}, {1, 1}});
    const BandGeometry g = CurrentBandGeometry();
    EXPECT_EQ(g.stride, c.stride) << "width " << c.width;
    EXPECT_EQ(g.rows, c.rows) << "width " << c.width;
    EXPECT_EQ(g.mcu_width, 8 * c.max.h);
  }
}

TEST(BandBufferTest, PlanesAreClearedAndReachedThroughTheirRowTables) {
  ResetPlatform();
  ResetProgram();
  SetFrame(32767, 40, {{4, 4}, {1, 1}, {1, 1}});  // 32768 x 32 bytes a plane
  ASSERT_TRUE(AllocateBandBuffers(3));
  for (const BandBuffer& band : program.bands) {
    ASSERT_NE(band.plane, nullptr);
    EXPECT_EQ(band.stride, 32768);
    // The last row starts at 31 * 32768 = 1015808, so a row offset computed in 16 bits would point
    // to the wrong place.
    for (int r = 0; r < 32; ++r) EXPECT_EQ(band.rows[r], band.plane + r * 32768);
    EXPECT_EQ(band.plane[0], 0);
    EXPECT_EQ(band.rows[31][32767], 0);
  }
  ReleaseBandBuffers(3);
  for (const BandBuffer& band : program.bands) EXPECT_EQ(band.plane, nullptr);

  // There is no ResetProgram between the two allocations. The first one filled rows[8] with a
  // pointer into a plane that is now released, so the null check below also proves that such
  // leftovers are cleared. The new band has 8 rows, which makes rows[7] its last valid entry.
  SetFrame(20, 8, {{1, 1}});
  ASSERT_TRUE(AllocateBandBuffers(1));
  EXPECT_NE(program.bands[0].rows[7], nullptr);
  EXPECT_EQ(program.bands[0].rows[8], nullptr);  // entries past the band's rows stay unset
  EXPECT_EQ(program.bands[1].plane, nullptr);
  ReleaseBandBuffers(1);
}

TEST(BandBufferTest, AShortageGivesNoPlaneAtAll) {
  ResetPlatform();
  ResetProgram();
  SetFrame(640, 480, {{2, 2}, {1, 1}, {1, 1}});
  FailAllocationAfter(2);  // the third plane
  EXPECT_FALSE(AllocateBandBuffers(3));
  // The first two planes were obtained before the failure. Their pointers must be null again too,
  // so that a caller that sees false has nothing to release.
  for (const BandBuffer& band : program.bands) EXPECT_EQ(band.plane, nullptr);
  ResetPlatform();
}

// ---------------------------------------------------------------------------
// Refusals

TEST(ScanDriverTest, RefusesWhatItCannotShow) {
  // One refusal: the driver to call on a 640 x 480 frame, and the message it must print before it
  // ends the run. failing_allocation is the number of allocations that succeed first, so 0 hits
  // the first plane and 2 the third.
  struct Case {
    const char* name;
    std::vector<Factors> factors;
    void (*driver)();
    int failing_allocation;  // -1: none
    const char* message;
  };
  const Case cases[] = {
      {"two components", {{1, 1}, {1, 1}}, RunInterleavedScan, -1,
       "色空間が未知なので表示できません。\n"},
      {"four components", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, RunInterleavedScan, -1,
       "色空間が未知なので表示できません。\n"},
      {"three components, one in the scan", {{2, 2}, {1, 1}, {1, 1}}, RunSingleComponentScan, -1,
       "Non-interleave はサポートしていません。\n"},
      {"no memory for the first plane", {{2, 2}, {1, 1}, {1, 1}}, RunInterleavedScan, 0,
       "メモリーが足りません。\n"},
      {"no memory for the third plane", {{2, 2}, {1, 1}, {1, 1}}, RunInterleavedScan, 2,
       "メモリーが足りません。\n"},
      {"no memory for the grey plane", {{1, 1}}, RunSingleComponentScan, 0,
       "メモリーが足りません。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetProgram();
    SetFrame(640, 480, c.factors);
    ViewerRun run = RunCaptured([&] {
      FailAllocationAfter(c.failing_allocation);
      c.driver();
    });
    // The table holds the messages in the encoding of this source, while the program prints
    // Shift-JIS, so the expected text is converted before the comparison.
    EXPECT_EQ(run.output, Sjis(c.message));
    EXPECT_EQ(run.exit_code, 4);
    // Nothing drawn, cleared or loaded into the palette.
    EXPECT_TRUE(ScreenUntouched());
    EXPECT_EQ(TheScreen().console_mode, 0);
  }
  ResetPlatform();
}

// ---------------------------------------------------------------------------
// The choice of routines

TEST(ScanDriverTest, ChoosesRoutinesByModeAndSampling) {
  using Store = void (*)(int32_t);
  using Render = void (*)(int32_t);
  struct Case {
    const char* name;
    int16_t mode;
    std::vector<Factors> factors;
    void (*decode)();
    Store store;
    Render render;
  };
  // The dedicated colour stores are expected only with both chroma components at 1 x 1 and a
  // luminance of 1 x 1, 2 x 1 or 2 x 2; the other colour layouts here go to StoreRgbResampled.
  // Monochrome depends only on whether the luminance has the frame's largest factors: 1 x 1 beside
  // a 2 x 2 chroma component must be resampled although the chroma is never shown.
  const Case cases[] = {
      {"4:4:4 colour", 0, {{1, 1}, {1, 1}, {1, 1}}, DecodeMcu, StoreRgb1x1, RenderColorBand},
      {"4:2:2 colour", 0, {{2, 1}, {1, 1}, {1, 1}}, DecodeMcu, StoreRgb2x1, RenderColorBand},
      {"4:2:0 half size", 2, {{2, 2}, {1, 1}, {1, 1}}, DecodeMcu, StoreRgb2x2,
       RenderColorBandHalf},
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
    ResetProgram();
    program.options.output_mode = c.mode;
    SetFrame(64, 64, c.factors);
    const ScanRoutines routines = ChooseInterleavedRoutines();
    EXPECT_EQ(routines.decode_mcu, c.decode);
    EXPECT_EQ(routines.store, c.store);
    EXPECT_EQ(routines.render, c.render);
  }

  // A one-component frame has no chroma blocks to skip, so monochrome mode expects the full
  // DecodeMcu here, not DecodeMcuLuma as for three components.
  const Case grey_cases[] = {
      {"grey colour mode", 0, {{1, 1}}, DecodeMcu, StoreGrey, RenderGreyBand},
      {"grey monochrome", 1, {{1, 1}}, DecodeMcu, StoreGrey, RenderGreyBand},
      {"grey half size", 2, {{1, 1}}, DecodeMcu, StoreGrey, RenderGreyBandHalf},
      {"grey preview", 8, {{1, 1}}, DecodeMcuDc, StoreBlockMeans, RenderPreviewBand},
  };
  for (const Case& c : grey_cases) {
    SCOPED_TRACE(c.name);
    ResetProgram();
    program.options.output_mode = c.mode;
    SetFrame(64, 64, c.factors);
    const ScanRoutines routines = ChooseSingleComponentRoutines();
    EXPECT_EQ(routines.decode_mcu, c.decode);
    EXPECT_EQ(routines.store, c.store);
    EXPECT_EQ(routines.render, c.render);
  }
}

TEST(ScanDriverTest, OneComponentFrameDecodesOneBlockPerMcu) {
  ResetProgram();
  SetFrame(100, 60, {{2, 2}});
  // Before this call the frame has MCUs of 2 x 2 blocks and bands of 16 rows. Resetting the
  // component's factors alone would not be enough: the band geometry follows max_h and max_v, so
  // these must drop to 1 as well to give 8 rows.
  DecodeOneBlockPerMcu();
  const DecoderState& d = program.decoder;
  EXPECT_EQ(d.components[0].h, 1);
  EXPECT_EQ(d.components[0].v, 1);
  EXPECT_EQ(d.max_h, 1);
  EXPECT_EQ(d.max_v, 1);
  EXPECT_EQ(CurrentBandGeometry().rows, 8);
}

// ---------------------------------------------------------------------------
// The band loop

struct LoopRecord {
  int64_t decodes = 0;
  std::vector<int32_t> stored_x;  // of the first band
  int64_t stores = 0;
  int32_t last_x = -1;
  std::vector<int32_t> rendered_y0;
  // Bands start at y0 = 0 and go up, so -1 matches none of them and leaves the interrupt off.
  int32_t interrupt_at_y0 = -1;
};

// ScanRoutines holds plain function pointers, which cannot carry state, so the recording routines
// share this global. Each test assigns a fresh LoopRecord before it runs the loop.
LoopRecord loop_record;

void CountDecode() { ++loop_record.decodes; }
void RecordStore(int32_t x) {
  // A band is rendered after its MCUs are stored, so rendered_y0 stays empty exactly during the
  // first band. Keeping only that band's positions avoids a list of about a million entries for
  // the largest frame.
  if (loop_record.rendered_y0.empty()) loop_record.stored_x.push_back(x);
  ++loop_record.stores;
  loop_record.last_x = x;
}
void RecordRender(int32_t y0) {
  // The band is recorded before the interrupt is raised, so the interrupted band itself still
  // appears in the list.
  loop_record.rendered_y0.push_back(y0);
  if (y0 == loop_record.interrupt_at_y0) RaiseInterrupt();
}

const ScanRoutines kRecordingRoutines{CountDecode, RecordStore, RecordRender};

TEST(BandLoopTest, VisitsEveryMcuOfEveryBandWhole) {
  ResetProgram();
  // MCUs of 16 x 16 cover 17 columns with 2 and 33 lines with 3, so one extra column and one extra
  // line each cost a whole MCU: 2 * 3 = 6 decodes.
  SetFrame(17, 33, {{2, 2}, {1, 1}, {1, 1}});
  loop_record = LoopRecord{};
  RunBandLoop(kRecordingRoutines);
  EXPECT_EQ(loop_record.stored_x, (std::vector<int32_t>{0, 16}));
  EXPECT_EQ(loop_record.rendered_y0, (std::vector<int32_t>{0, 16, 32}));
  EXPECT_EQ(loop_record.decodes, 6);
  EXPECT_EQ(loop_record.stores, 6);
}

TEST(BandLoopTest, LargestFrameNeitherWrapsNorRunsOn) {
  ResetProgram();
  SetFrame(32767, 32767, {{4, 4}, {1, 1}, {1, 1}});
  loop_record = LoopRecord{};
  RunBandLoop(kRecordingRoutines);
  EXPECT_EQ(loop_record.decodes, 1024 * 1024);
  // 1024 MCUs of 32 columns cover the width, and the last starts at 1023 * 32 = 32736. The next
  // step gives 32768, which a signed 16-bit counter would turn negative, so that the loop would
  // never reach its end. The same holds for y0.
  EXPECT_EQ(loop_record.last_x, 32736);
  ASSERT_EQ(loop_record.rendered_y0.size(), 1024u);
  EXPECT_EQ(loop_record.rendered_y0.back(), 32736);
}

TEST(BandLoopTest, PollsTheKeyboardBeforeEachBand) {
  // Ctrl-C pressed while the first band is drawn is acted on at the poll
  // that opens the second band, before any of its MCUs is decoded.
  ResetProgram();
  // Each band has 5 MCUs of 8 columns, and there are 5 bands. Exactly 5 decodes therefore mean
  // that the loop stopped between the first band and the second.
  SetFrame(40, 40, {{1, 1}, {1, 1}, {1, 1}});
  loop_record = LoopRecord{};
  loop_record.interrupt_at_y0 = 0;
  ViewerRun run = RunCaptured([] {
    InstallBreakHandler();
    RunBandLoop(kRecordingRoutines);
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(loop_record.decodes, 5);
  EXPECT_EQ(loop_record.rendered_y0, (std::vector<int32_t>{0}));
  ResetPlatform();
}

// ---------------------------------------------------------------------------
// Independent yardstick: the planes of cjpeg-made files against djpeg.

// The picture assembled from the bands, as the renderer would receive them.
Image assembled;

void CaptureBand(int32_t y0, int planes) {
  const DecoderState& d = program.decoder;
  const int32_t rows = CurrentBandGeometry().rows;
  // Bands and strides reach past the picture, so both loops stop at its true size; without that,
  // the writes would run into the next line or past the end of the samples. For 203 x 117 at 2 x 2
  // the last band starts at y0 = 112 and only 5 of its 16 rows are copied.
  for (int32_t r = 0; r < rows && y0 + r < d.height; ++r) {
    for (int32_t x = 0; x < d.width; ++x) {
      for (int p = 0; p < planes; ++p) {
        assembled.samples[((y0 + r) * assembled.width + x) * planes + p] =
            program.bands[p].rows[r][x];
      }
    }
  }
}
void CaptureColorBand(int32_t y0) { CaptureBand(y0, 3); }
void CaptureGreyBand(int32_t y0) { CaptureBand(y0, 1); }

// The routines are kept as the drivers chose them, with the original renderer, so that a test can
// check the choice as well as the picture.
struct YardstickResult {
  Image picture;
  ScanRoutines routines;
};

// Decodes `jpeg` band by band with the drivers' routines for mode 0, the
// renderer replaced by the capture.
YardstickResult DecodeThroughBands(const std::string& jpeg) {
  TempDir folder;
  const std::string path = folder.File("input.jpg");
  WriteFileBytes(path, jpeg);
  YardstickResult result{};
  // A failed ASSERT in here leaves only the lambda, not DecodeThroughBands: the code below still
  // closes the input and returns whatever was assembled so far.
  ViewerRun run = RunCaptured([&] {
    ResetProgram();
    OpenAsInput(path);
    ScanGeometry geometry;
    ASSERT_TRUE(PrepareFirstScan(&geometry));
    const bool colour = program.decoder.component_count == 3;
    // This has to come before the allocation and the band loop, since both take their sizes from
    // the factors it changes.
    if (!colour) DecodeOneBlockPerMcu();
    assembled = Image{program.decoder.width, program.decoder.height, colour ? 3 : 1, {}};
    assembled.samples.assign(static_cast<std::size_t>(assembled.width) * assembled.height *
                                 assembled.channels, 0);
    ASSERT_TRUE(AllocateBandBuffers(colour ? 3 : 1));
    result.routines = colour ? ChooseInterleavedRoutines() : ChooseSingleComponentRoutines();
    // Only this copy gets the capturing renderer.
    ScanRoutines capturing = result.routines;
    capturing.render = colour ? CaptureColorBand : CaptureGreyBand;
    RunBandLoop(capturing);
    ReleaseBandBuffers(colour ? 3 : 1);
  });
  CloseFile(program.decoder.input_handle);
  // An exit code of -1 means that the code returned by itself instead of ending the program, so a
  // refusal or a fatal error shows here along with its output.
  EXPECT_EQ(run.exit_code, -1) << run.output;
  result.picture = assembled;
  return result;
}

TEST(ScanYardstickTest, ColourPlanesMatchDjpeg) {
  struct Case {
    const char* sample;
    void (*store)(int32_t);
  };
  const Case cases[] = {
      {"2x2", StoreRgb2x2},
      {"2x1", StoreRgb2x1},
      {"1x1", StoreRgb1x1},
      {"1x2", StoreRgbResampled},
  };
  const Image source = SyntheticPhoto(203, 117, 3, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::string jpeg = Cjpeg(source, {"-quality", "90", "-sample", std::string(c.sample) + ",1x1,1x1"});
    // With -nosmooth djpeg repeats chroma samples instead of interpolating between them, so the
    // comparison does not measure a difference in upsampling filters.
    const Image reference = Djpeg(jpeg, {"-dct", "int", "-nosmooth"});
    const YardstickResult result = DecodeThroughBands(jpeg);
    EXPECT_EQ(result.routines.store, c.store);
    ASSERT_EQ(result.picture.width, reference.width);
    ASSERT_EQ(result.picture.height, reference.height);
    for (int channel = 0; channel < 3; ++channel) {
      const double psnr = Psnr(result.picture, reference, channel);
      std::printf("yardstick %s channel %d: %.2f dB\n", c.sample, channel, psnr);
      // With a peak of 255, 38 dB is a mean squared error of about 10.3, or roughly 3 levels per
      // sample. That leaves room for rounding, while a shifted block or swapped planes would fall
      // well below it.
      EXPECT_GE(psnr, 38.0) << "channel " << channel;
    }
  }
}

TEST(ScanYardstickTest, GreyFramesDecodeOneBlockPerMcuWhateverTheirFactors) {
  // cjpeg writes the declared factors of a one-component frame; its scan is
  // coded block by block all the same.
  const Image source = SyntheticPhoto(150, 91, 1, 3);
  // For 150 x 91 the scan holds 19 * 12 = 228 blocks. Taking the declared 2 x 2 at its word would
  // mean 10 * 6 MCUs of 4 blocks, 240 in all and in a different order, so the picture would be
  // scrambled and the data would run out.
  for (const char* sample : {"1x1", "2x2"}) {
    SCOPED_TRACE(sample);
    const std::string jpeg = Cjpeg(source, {"-quality", "90", "-grayscale", "-sample", sample});
    const Image reference = Djpeg(jpeg, {"-dct", "int", "-grayscale"});
    const YardstickResult result = DecodeThroughBands(jpeg);
    ASSERT_EQ(result.picture.width, reference.width);
    const double psnr = Psnr(result.picture, reference);
    std::printf("yardstick grey %s: %.2f dB\n", sample, psnr);
    EXPECT_GE(psnr, 38.0);
  }
}

// ---------------------------------------------------------------------------
// Whole runs

TEST(ScanDriverRunTest, GreyscaleFileSettlesTheGreyRamp) {
  TempDir folder;
  const std::string path = folder.File("grey.jpg");
  WriteFileBytes(path, Cjpeg(SyntheticPhoto(64, 40, 1, 5), {"-grayscale", "-sample", "2x2"}));
  ViewerRun run = RunViewerInProcess({"-i0", path});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(program.decoder.palette_present, 0);
  for (int i = 0; i < 16; ++i) {
    // The ramp spreads 16 levels evenly over 0 to 255, as 17 * 15 = 255, and equal guns make every
    // entry a neutral grey.
    for (int gun = 0; gun < 3; ++gun) EXPECT_EQ(program.analog_palette[i][gun], 17 * i);
  }
  EXPECT_EQ(program.bands[0].plane, nullptr);  // released after the scan
  ResetPlatform();
}


TEST(ScanDriverRunTest, ColourFilesRunThroughEveryMode) {
  // Odd sizes, so that the last MCU column and the last band reach past the
  // picture; the renderers read the planes under the sanitizers.
  struct Case {
    const char* sample;
    const char* mode;
  };
  // At 2x2 the 37 x 29 picture takes 3 MCU columns and 2 bands, 48 x 32 samples, so 11 columns and
  // 3 rows lie outside it. At 1x2 the MCUs are 8 x 16 and the planes cover 40 x 32.
  const Case cases[] = {{"2x2", "-m0"}, {"2x2", "-m1"}, {"2x1", "-m2"}, {"1x2", "-m8"},
                        {"1x1", "-m1"}, {"1x2", "-m0"}};
  TempDir folder;
  const std::string path = folder.File("colour.jpg");
  const Image source = SyntheticPhoto(37, 29, 3, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sample) + " " + c.mode);
    // Only the luminance factors are given; cjpeg sets the remaining components to 1x1.
    WriteFileBytes(path, Cjpeg(source, {"-sample", c.sample}));
    ViewerRun run = RunViewerInProcess({"-i0", c.mode, path});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // Every mode must have released its planes by the end of the run, including those that use
    // fewer than three.
    for (const BandBuffer& band : program.bands) EXPECT_EQ(band.plane, nullptr);
  }
  ResetPlatform();
}

}  // namespace
