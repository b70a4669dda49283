// The decoding kernels against libjpeg's own decoder on files that cjpeg
// makes: the luminance that DecodeMcu reconstructs is within 40 dB PSNR of
// djpeg's integer-DCT greyscale output, DecodeMcuLuma gives the same
// luminance, and the DC levels of DecodeMcuDc are the block means.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "decode/color_convert.h"
#include "decode/mcu_decoders.h"
#include "decode_scan_setup.h"
#include "platform_control.h"
#include "support/cjpeg.h"
#include "support/harness.h"

namespace {

// `name` becomes part of the test's name, `channels` goes to the synthetic photo and `options` go
// to cjpeg unchanged.
struct YardstickCase {
  const char* name;
  int channels;
  std::vector<std::string> options;
};

// Both decoding helpers begin with Start, which replaces records_ and decoder_, so each one reads
// the scan from its first MCU and the members then describe only the latest run.
class Yardstick : public ::testing::TestWithParam<YardstickCase> {
 protected:
  // Runs before dir_ is destroyed, so the files opened by Start are closed while their folder
  // still exists.
  void TearDown() override { ResetPlatform(); }

  // Feeds the file to fresh records and brings the decoder to its scan.
  ScanGeometry Start(const std::string& jpeg) {
    records_ = std::make_unique<ScanRecords>();
    decoder_ = std::make_unique<ScanDecoder>();
    // One test starts several decodes, and the counter gives each its own file while earlier ones
    // may still be open.
    const std::string path = dir_.File("scan" + std::to_string(fed_files_++) + ".jpg");
    WriteFileBytes(path, jpeg);
    OpenAsInput(records_->input.buffer, path);
    ScanGeometry geometry;
    // A failure here is recorded without leaving the function, because the fatal ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(PrepareFirstScan(*records_, *decoder_, &geometry));
    return geometry;
  }

  // The luminance plane: slot 0 of every MCU through SampleToGrey.
  Image DecodeLuminance(const std::string& jpeg, McuDecoder decoder) {
    ScanGeometry g = Start(jpeg);
    const Frame& d = records_->frame;
    Image plane{d.width, d.height, 1, std::vector<uint8_t>(std::size_t(d.width) * d.height)};
    for (int my = 0; my < g.mcus_down; ++my) {
      for (int mx = 0; mx < g.mcus_across; ++mx) {
        // One call decodes the next MCU of the stream, so the loops must visit the MCUs row by
        // row, left to right, and call it even where part of the MCU lies outside the picture.
        decoder(*decoder_);
        for (int y = 0; y < g.mcu_height; ++y) {
          for (int x = 0; x < g.mcu_width; ++x) {
            int px = mx * g.mcu_width + x;
            int py = my * g.mcu_height + y;
            // MCUs can reach past the picture: 203 columns in 16-pixel MCUs take 13 of them, 208
            // columns, and 203 to 207 are dropped.
            if (px >= d.width || py >= d.height) continue;
            // Blocks are indexed column first, then row, and the samples inside a block run line
            // by line: x = 13, y = 2 is block column 1, row 0, sample 2 * 8 + 5 = 21.
            int16_t s = decoder_->blocks.values[0][x / 8][y / 8][(y % 8) * 8 + x % 8];
            plane.samples[std::size_t(py) * d.width + px] = SampleToGrey(s);
          }
        }
      }
    }
    // Looked at once after the last MCU, so a read fault anywhere in the scan fails the test.
    EXPECT_FALSE(records_->input.buffer.fault);
    return plane;
  }

  // One grey level per luminance block from DecodeMcuDc, and the mean of
  // the same block in `reference`, for the blocks inside the picture.
  void DcLevelsAndMeans(const std::string& jpeg, const Image& reference, Image* levels,
                        Image* means) {
    // `levels` and `means` must arrive without samples, since the loops append to them.
    ScanGeometry g = Start(jpeg);
    const int blocks_x = g.mcu_width / 8;
    const int blocks_y = g.mcu_height / 8;
    levels->width = means->width = g.mcus_across * blocks_x;
    levels->height = means->height = g.mcus_down * blocks_y;
    levels->channels = means->channels = 1;
    for (int my = 0; my < g.mcus_down; ++my) {
      for (int mx = 0; mx < g.mcus_across; ++mx) {
        DecodeMcuDc(*decoder_);
        for (int j = 0; j < blocks_y; ++j) {
          for (int k = 0; k < blocks_x; ++k) {
            int x0 = (mx * blocks_x + k) * 8;
            int y0 = (my * blocks_y + j) * 8;
            // A block cut by the edge has no full 64 reference pixels to average. At width 203 the
            // last block column used starts at 192, as 200 + 8 is past the edge. The MCU is
            // already decoded by then, so skipping does not disturb the stream.
            if (x0 + 8 > reference.width || y0 + 8 > reference.height) continue;
            int sum = 0;
            for (int y = 0; y < 8; ++y) {
              for (int x = 0; x < 8; ++x) sum += reference.at(x0 + x, y0 + y);
            }
            levels->samples.push_back(SampleToGrey(decoder_->blocks.values[0][k][j][0]));
            // Adding 32 rounds to the nearest level: a sum of 6431 gives 100 and 6432 gives 101.
            means->samples.push_back(static_cast<uint8_t>((sum + 32) / 64));
          }
        }
      }
    }
    // The samples lie in MCU order with the cut blocks missing, so they form no picture; a single
    // row of that length lets Psnr compare them pair by pair.
    levels->width = means->width = static_cast<int>(levels->samples.size());
    levels->height = means->height = 1;
  }

  TempDir dir_;
  int fed_files_ = 0;
  std::unique_ptr<ScanRecords> records_;
  std::unique_ptr<ScanDecoder> decoder_;
};

TEST_P(Yardstick, LuminanceMatchesDjpeg) {
  const YardstickCase& c = GetParam();
  // Neither 203 nor 157 is a multiple of 8, so every case has cut blocks at the right and bottom
  // edges.
  Image photo = SyntheticPhoto(203, 157, c.channels, 4);
  std::string jpeg = Cjpeg(photo, c.options);
  Image reference = Djpeg(jpeg, {"-dct", "int", "-grayscale"});

  Image full = DecodeLuminance(jpeg, DecodeMcu);
  // Fatal, because the comparisons below need planes of equal size.
  ASSERT_EQ(full.width, reference.width);
  ASSERT_EQ(full.height, reference.height);
  double psnr = Psnr(full, reference);
  EXPECT_GE(psnr, 40.0);

  Image luma = DecodeLuminance(jpeg, DecodeMcuLuma);
  // Exact equality, not a PSNR bound: both decoders must give the same luminance samples.
  EXPECT_EQ(luma.samples, full.samples);

  Image levels;
  Image means;
  DcLevelsAndMeans(jpeg, reference, &levels, &means);
  double dc_psnr = Psnr(levels, means);
  // The bound is lower than for the full decode, as one level per block is held against a rounded
  // mean of djpeg's output.
  EXPECT_GE(dc_psnr, 35.0);

  RecordProperty("psnr", std::to_string(psnr));
  RecordProperty("dc_psnr", std::to_string(dc_psnr));
  std::printf("[ PSNR     ] %s: %.2f dB, DC levels %.2f dB\n", c.name, psnr, dc_psnr);
}

// The cases cover grey and colour, three sampling layouts, optimised Huffman tables and restart
// intervals; the B suffix makes cjpeg count the interval in MCUs, not MCU rows.
INSTANTIATE_TEST_SUITE_P(
    CjpegFiles, Yardstick,
    ::testing::Values(YardstickCase{"grey_q50", 1, {"-quality", "50"}},
                      YardstickCase{"grey_q75", 1, {"-quality", "75"}},
                      YardstickCase{"grey_q95", 1, {"-quality", "95"}},
                      YardstickCase{"color_420_q50", 3, {"-quality", "50", "-sample", "2x2"}},
                      YardstickCase{"color_420_q75", 3, {"-quality", "75", "-sample", "2x2"}},
                      YardstickCase{"color_420_q95", 3, {"-quality", "95", "-sample", "2x2"}},
                      YardstickCase{"color_422_q75_rst3",
                                    3,
                                    {"-quality", "75", "-sample", "2x1", "-restart", "3B"}},
                      YardstickCase{"color_444_q75_optimized",
                                    3,
                                    {"-quality", "75", "-sample", "1x1", "-optimize"}},
                      YardstickCase{"grey_q75_rst1", 1, {"-quality", "75", "-restart", "1B"}}),
    [](const ::testing::TestParamInfo<YardstickCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here, and the names must be unique
      // within the suite.
      return std::string(info.param.name);
    });

}  // namespace
