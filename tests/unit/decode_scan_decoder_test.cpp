// StartScanDecoder: what a scan's decoding starts from, in either pass.
#include <gtest/gtest.h>

#include <cstdint>

#include "decode/scan_decoder.h"
#include "stream/coding_tables.h"
#include "stream/frame.h"
#include "stream/jpeg_input.h"

namespace {

TEST(ScanDecoderTest, StartArmsTheRestartCountdownAndKeepsTheBlocks) {
  // The countdown is the interval + 1 on 16 bits: no restarts (0) counts
  // down from 1 and never reaches 0 again before 65536 MCUs; 65535 wraps to 0.
  struct Case {
    uint16_t interval;
    uint16_t countdown;
  };
  const Case cases[] = {{0, 1}, {4, 5}, {65535, 0}};
  JpegInput input{};
  Frame frame{};
  ScanHeader scan{};
  CodingTables tables{};
  ScanDecoder decoder{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    // What the last MCU of an earlier scan (or pass) left.
    decoder.bits = BitReader{0x5A, 5};
    decoder.restart_countdown = 999;
    for (int16_t& predictor : decoder.dc_predictors) predictor = -321;
    decoder.blocks.values[0][0][0][0] = 1234;
    decoder.blocks.values[2][3][3][63] = -77;
    decoder.lists_restarts = c.interval != 4;
    tables.restart_interval = c.interval;

    StartScanDecoder(decoder, input.buffer, frame, scan, tables, c.interval == 4);

    EXPECT_EQ(decoder.restart_countdown, c.countdown);
    EXPECT_EQ(decoder.bits.count, 0);
    EXPECT_EQ(decoder.bits.window, 0);
    for (int16_t predictor : decoder.dc_predictors) EXPECT_EQ(predictor, 0);
    EXPECT_EQ(decoder.blocks.values[0][0][0][0], 1234);
    EXPECT_EQ(decoder.blocks.values[2][3][3][63], -77);
    EXPECT_EQ(decoder.lists_restarts, c.interval == 4);
    EXPECT_EQ(decoder.input, &input.buffer);
    EXPECT_EQ(decoder.frame, &frame);
    EXPECT_EQ(decoder.scan, &scan);
    EXPECT_EQ(decoder.tables, &tables);
  }
}

}  // namespace
