// The prescan: colour samples from hand-set DC levels into the histogram,
// the refusals before any MCU is read, and whole prescans of cjpeg files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "cjpeg.h"
#include "driver/command_line.h"
#include "harness.h"
#include "palette/prescan.h"
#include "platform/machine/emulated_screen.h"
#include "platform/os/files.h"
#include "platform/testing/platform_control.h"
#include "program_state.h"
#include "stream/markers.h"

namespace {

int Bin(int r, int g, int b) { return r * 256 + g * 16 + b; }

uint64_t HistogramTotal() {
  return std::accumulate(std::begin(program.color_table), std::end(program.color_table),
                         uint64_t{0});
}

struct Sampling {
  int h;
  int v;
};

// A three-component frame with these factors for Y, Cb and Cr.
void SetFrame(Sampling y, Sampling cb, Sampling cr) {
  DecoderState& d = program.decoder;
  d.component_count = 3;
  const Sampling factors[3] = {y, cb, cr};
  d.max_h = 1;
  d.max_v = 1;
  for (int c = 0; c < 3; ++c) {
    d.components[c].component_id = static_cast<int16_t>(c + 1);
    d.components[c].h = static_cast<int16_t>(factors[c].h);
    d.components[c].v = static_cast<int16_t>(factors[c].v);
    d.max_h = std::max<int16_t>(d.max_h, d.components[c].h);
    d.max_v = std::max<int16_t>(d.max_v, d.components[c].v);
  }
}

// The DC level of block (column, row) of a slot.
void SetLevel(int slot, int column, int row, int16_t level) {
  program.mcu_blocks[slot][column][row][0] = level;
}

class Prescan : public ::testing::Test {
 protected:
  void SetUp() override { InitDefaults(); }
};

TEST_F(Prescan, SampleLevelsFallInTheirBins) {
  struct Case {
    int16_t y, cb, cr;
    int bin;
  };
  const Case cases[] = {
      {-2048, 0, 0, Bin(0, 0, 0)},      // mean 0, neutral chroma
      {16 * 127, 0, 0, Bin(15, 15, 15)},  // mean 255
      {0, 0, 0, Bin(8, 8, 8)},          // mean 128: 128, 128, 128
      {-1024, 0, 0, Bin(4, 4, 4)},      // mean 64
      {0, 0, 2032, Bin(15, 2, 8)},      // red clamped at 255, green 38
      {0, -2048, 0, Bin(8, 10, 0)},     // blue clamped at 0, green 172
      {0, -2048, 2032, Bin(15, 5, 0)},  // green 82
  };
  for (const Case& c : cases) {
    InitDefaults();
    SetFrame({1, 1}, {1, 1}, {1, 1});
    SetLevel(0, 0, 0, c.y);
    SetLevel(1, 0, 0, c.cb);
    SetLevel(2, 0, 0, c.cr);
    AccumulateHistogram();
    EXPECT_EQ(program.color_table[c.bin], 1u) << c.y << " " << c.cb << " " << c.cr;
    EXPECT_EQ(HistogramTotal(), 1u);
  }
}

TEST_F(Prescan, OneSamplePerLuminanceBlockPosition) {
  // 4:2:0: four Y blocks, each paired with the one Cb and Cr block.
  SetFrame({2, 2}, {1, 1}, {1, 1});
  SetLevel(0, 0, 0, -2048);
  SetLevel(0, 1, 0, 0);
  SetLevel(0, 0, 1, 16 * 127);
  SetLevel(0, 1, 1, -1024);
  AccumulateHistogram();
  AccumulateHistogram();
  EXPECT_EQ(HistogramTotal(), 8u);
  for (int bin : {Bin(0, 0, 0), Bin(8, 8, 8), Bin(15, 15, 15), Bin(4, 4, 4)}) {
    EXPECT_EQ(program.color_table[bin], 2u) << bin;
  }

  // 4:2:2: two samples, from the two Y blocks of row 0.
  InitDefaults();
  SetFrame({2, 1}, {1, 1}, {1, 1});
  SetLevel(0, 0, 0, -2048);
  SetLevel(0, 1, 0, 16 * 127);
  SetLevel(0, 0, 1, -1024);  // not part of a 2 x 1 MCU
  AccumulateHistogram();
  EXPECT_EQ(HistogramTotal(), 2u);
  EXPECT_EQ(program.color_table[Bin(0, 0, 0)], 1u);
  EXPECT_EQ(program.color_table[Bin(15, 15, 15)], 1u);
}

TEST_F(Prescan, ChromaBlocksAreChosenByScaledPosition) {
  // Y 4 x 2, Cb 2 x 1, Cr 1 x 2: sample (s, t) takes Cb block column
  // s x 2 / 4 and Cr block row t.
  SetFrame({4, 2}, {2, 1}, {1, 2});
  SetLevel(1, 1, 0, -2048);  // Cb for s = 2, 3
  SetLevel(2, 0, 1, 2032);   // Cr for t = 1
  SetLevel(1, 0, 1, 999);    // outside Cb's 2 x 1 blocks
  SetLevel(2, 1, 0, 999);    // outside Cr's 1 x 2 blocks
  AccumulateHistogram();
  EXPECT_EQ(HistogramTotal(), 8u);
  EXPECT_EQ(program.color_table[Bin(8, 8, 8)], 2u);    // t 0, s 0 1
  EXPECT_EQ(program.color_table[Bin(8, 10, 0)], 2u);   // t 0, s 2 3
  EXPECT_EQ(program.color_table[Bin(15, 2, 8)], 2u);   // t 1, s 0 1
  EXPECT_EQ(program.color_table[Bin(15, 5, 0)], 2u);   // t 1, s 2 3
}

TEST_F(Prescan, BlockIndicesStayInTheGrid) {
  // 4 x 4 everywhere: sixteen samples, the last from block (3, 3).
  SetFrame({4, 4}, {4, 4}, {4, 4});
  SetLevel(0, 3, 3, 16 * 127);
  AccumulateHistogram();
  EXPECT_EQ(HistogramTotal(), 16u);
  EXPECT_EQ(program.color_table[Bin(15, 15, 15)], 1u);

  // Factors above the frame's maximum, as no valid frame has them: the
  // block indices are held inside the 4 x 4 grid.
  InitDefaults();
  SetFrame({4, 4}, {1, 1}, {1, 1});
  program.decoder.components[1].h = 15;
  program.decoder.components[2].v = -3;
  AccumulateHistogram();
  EXPECT_EQ(HistogramTotal(), 16u);
}

TEST_F(Prescan, FrameOfOtherThanThreeComponentsIsRefused) {
  for (int components : {2, 4}) {
    InitDefaults();
    SetFrame({2, 2}, {1, 1}, {1, 1});
    program.decoder.component_count = static_cast<int16_t>(components);
    program.decoder.width = 64;
    program.decoder.height = 64;
    ViewerRun run = RunCaptured([] {
      TheScreen().console_mode = 5;
      PrescanImage();
    });
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.output, Sjis("色空間が未知なので表示できません。\n"));
    EXPECT_EQ(TheScreen().console_mode, 0);  // the text screen is back
    EXPECT_EQ(HistogramTotal(), 0u);
  }
}

TEST_F(Prescan, MemoryShortageIsReportedBeforeAnyMcu) {
  for (int successful : {0, 1, 2}) {
    InitDefaults();
    SetFrame({2, 2}, {1, 1}, {1, 1});
    program.decoder.width = 640;
    program.decoder.height = 480;
    ViewerRun run = RunCaptured([successful] {
      FailAllocationAfter(successful);
      TheScreen().console_mode = 5;
      PrescanImage();
    });
    EXPECT_EQ(run.exit_code, 4) << successful;
    EXPECT_EQ(run.output, Sjis("パレット情報がありませんので、画像をプレスキャンします。\n"
                               "メモリーが足りません。\n"));
    EXPECT_EQ(TheScreen().console_mode, 0);
    EXPECT_EQ(HistogramTotal(), 0u);
  }
}

// A flat picture whose colour lies in the middle of one 4-bit bin.
Image FlatImage(int width, int height) {
  Image image{width, height, 3, {}};
  for (int i = 0; i < width * height; ++i) {
    image.samples.insert(image.samples.end(), {200, 56, 24});
  }
  return image;
}

TEST_F(Prescan, WholeScanCountsEveryMcuIncludingThosePastTheEdge) {
  struct Case {
    const char* sampling;
    int width;
    int height;
    uint64_t samples;  // MCUs x max_h x max_v
  };
  const Case cases[] = {
      {"2x2", 40, 24, 3 * 2 * 4},
      {"2x1", 40, 24, 3 * 3 * 2},
      {"1x1", 17, 9, 3 * 2 * 1},
  };
  TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sampling);
    const std::string path = folder.File(std::string("flat.") + c.sampling + ".jpg");
    WriteFileBytes(path, Cjpeg(FlatImage(c.width, c.height),
                               {"-quality", "100", "-sample", c.sampling}));
    InitDefaults();
    program.options.info_level = 3;
    ViewerRun run = RunCaptured([&path] {
      OpenAsInput(path);
      DecodeFile();
    });
    CloseFile(program.decoder.input_handle);
    EXPECT_EQ(run.exit_code, -1) << run.output;
    const std::string notice = Sjis("パレット情報がありませんので、画像をプレスキャンします。\n");
    const std::string optimising = Sjis("アナログパレットを最適化します。\n");
    const std::size_t at_notice = run.output.find(notice);
    ASSERT_NE(at_notice, std::string::npos);
    EXPECT_EQ(run.output.find(optimising), at_notice + notice.size());
    EXPECT_EQ(HistogramTotal(), c.samples);
    EXPECT_EQ(program.color_table[Bin(12, 3, 1)], c.samples);
    // The one colour fills the palette: (12, 3, 1) x 17.
    EXPECT_NE(run.output.find("Palette 15 = (204, 51, 17)\n"), std::string::npos);
    for (const auto& entry : program.analog_palette) {
      EXPECT_EQ(entry[0], 204);
      EXPECT_EQ(entry[1], 51);
      EXPECT_EQ(entry[2], 17);
    }
    for (const BandBuffer& band : program.bands) EXPECT_EQ(band.plane, nullptr);
  }
}

}  // namespace
