#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fault.h"
#include "decode/restart.h"
#include "decode_test_support.h"
#include "stream/read_buffer.h"
#include "support/jpeg_builder.h"

namespace {

class BitReaderTest : public DecoderFixture {};

struct BitRead {
  int n;
  uint16_t expected;
};

// Reads in order from the same bytes, covering the one-byte and the two-byte
// fetch, reads of 0 and 16 bits, and reads served from the window alone.
TEST_F(BitReaderTest, ReadsMostSignificantBitFirstAcrossBytes) {
  Feed("\xA5\x3C\x96\x0F\xF0\x12\x34\x56");
  const std::vector<BitRead> reads = {
      {0, 0x0000},   // nothing fetched yet, nothing read
      {3, 0x5},      // 101
      {5, 0x05},     // 00101
      {0, 0x0000},   // nothing
      {9, 0x079},    // 0011 1100 1
      {16, 0x2C1F},  // 0010110 00001111 1 (two bytes fetched)
      {1, 0x1},      // 1
      {2, 0x3},      // 11
      {16, 0x0123},  // 0000 00010010 0011 (two bytes fetched)
      {4, 0x4},      // 0100
      {8, 0x56},     // 01010110
  };
  for (const BitRead& read : reads) {
    EXPECT_EQ(ReadBits(decoder_, read.n), read.expected) << "n = " << read.n;
    EXPECT_GE(decoder_.bits.count, 0);
    EXPECT_LE(decoder_.bits.count, 7);
  }
}

TEST_F(BitReaderTest, ReadOfZeroBitsTouchesNoByte) {
  ViewerRun run = FeedAndRun("", [&] { EXPECT_EQ(ReadBits(decoder_, 0), 0); });
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.output, "");
}

// FF 00 is one data byte of eight one-bits, whichever fetch path takes it.
TEST_F(BitReaderTest, StuffedZeroAfterFfIsDropped) {
  struct Case {
    std::vector<int> first_reads;
    uint16_t then_16_bits;
  };
  for (const Case& c :
       std::vector<Case>{{{}, 0xFF12}, {{8}, 0x1234}, {{4}, 0xF123}, {{4, 8}, 0x2345}}) {
    Feed(std::string("\xFF\x00\x12\x34\x56", 5));
    for (int n : c.first_reads) ReadBits(decoder_, n);
    EXPECT_EQ(ReadBits(decoder_, 16), c.then_16_bits) << c.first_reads.size();
  }
  Feed(std::string("\xFF\x00\xFF\x00\x80", 5));
  EXPECT_EQ(ReadBits(decoder_, 4), 0xF);
  EXPECT_EQ(ReadBits(decoder_, 13), 0x1FFF);
  EXPECT_EQ(ReadBits(decoder_, 7), 0x00);
}

TEST_F(BitReaderTest, MarkerInsideDataIsTheInputsFault) {
  struct Case {
    std::string bytes;
    int n;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"\x12\xFF\xFF", 16, "FF"},  // FF FF inside the data
      {"\xFF\xD3", 3, "D3"},       // a restart marker that was not due
      {"\xFF\xD9", 1, "D9"},       // the data ends early: EOI
  };
  for (const Case& c : cases) {
    SetUp();
    ViewerRun run = FeedAndRun(c.bytes, [&] { ReadBits(decoder_, c.n); });
    EXPECT_EQ(run.exit_code, -1) << c.shown;
    EXPECT_EQ(run.output, "") << c.shown;  // printed later, by the driver
    EXPECT_EQ(FaultExitCode(input_.buffer.fault), 3) << c.shown;
    EXPECT_EQ(FaultMessage(input_.buffer.fault),
              Sjis("データ中にマーカー(" + c.shown + ")が現れました。\n"));
    // From the fault on the reads go on: the bits left in the window, then
    // zero bits.
    ReadBits(decoder_, 16);
    EXPECT_EQ(ReadBits(decoder_, 16), 0) << c.shown;
  }
}

// Nothing is read ahead: a read that the window's bits satisfy fetches no
// byte, so a code that ends in the scan's last byte is decoded even where the
// file ends right there (and the EOI behind it stays unread).
TEST_F(BitReaderTest, LastCodeOfScanNeedsNoByteBehindIt) {
  const HuffmanTable table = HuffmanTableOf(kStandardAcCounts, kStandardAcSymbols);
  const HuffmanCodes codes = CodesOf(kStandardAcCounts, kStandardAcSymbols);
  EntropyWriter writer;
  writer.Bits(0xA, 4);
  writer.Code(codes, 0xFA);                  // 16 bits
  writer.Code(codes, 0x00);                  // EOB, 4 bits: the last of the third byte
  const std::string scan = writer.Finish();  // AF FF 00 EA: 24 bits
  for (const std::string& behind : {std::string(), std::string("\xFF\xD9")}) {
    ViewerRun run = FeedAndRun(scan + behind, [&] {
      EXPECT_EQ(ReadBits(decoder_, 4), 0xA);
      EXPECT_EQ(DecodeSymbol(decoder_, table), 0xFA);
      EXPECT_EQ(DecodeSymbol(decoder_, table), 0x00);
      EXPECT_EQ(decoder_.bits.count, 0);
    });
    EXPECT_EQ(run.exit_code, -1);
    EXPECT_EQ(run.output, "");
    if (!behind.empty()) {
      EXPECT_EQ(ReadByte(input_.buffer), 0xFF);
    }
  }
}

TEST(Extend, SignExtendsMagnitudes) {
  struct Case {
    uint16_t v;
    int s;
    int16_t expected;
  };
  const std::vector<Case> cases = {
      {0, 0, 0},
      {0, 1, -1},
      {1, 1, 1},
      {1, 2, -2},
      {2, 2, 2},
      {3, 2, 3},
      {0, 4, -15},
      {7, 4, -8},
      {8, 4, 8},
      {0x3FF, 11, -1024},
      {0x400, 11, 1024},
      {0, 15, -32767},
      {0x3FFF, 15, -16384},
      {0x4000, 15, 16384},
      {0x7FFF, 15, 32767},
  };
  for (const Case& c : cases) EXPECT_EQ(Extend(c.v, c.s), c.expected) << c.v << ", " << c.s;
}

class RestartTest : public DecoderFixture {
 protected:
  void Arm(uint16_t interval) { ArmRestarts(interval); }
};

// With an interval of 1 the first MCU reads no marker and every later one
// takes one first.
TEST_F(RestartTest, IntervalOfOneTakesMarkerBeforeEveryMcuButTheFirst) {
  Arm(1);
  Feed("\x80\xFF\xD0\x40\xFF\xD1\x20");
  EXPECT_EQ(decoder_.restart_countdown, 2);
  RestartCheck(decoder_);
  EXPECT_EQ(ReadBits(decoder_, 1), 1);
  for (int mcu = 1; mcu <= 2; ++mcu) {
    RestartCheck(decoder_);
    EXPECT_EQ(decoder_.bits.count, 0);
    EXPECT_EQ(decoder_.restart_countdown, 1);
    EXPECT_EQ(ReadBits(decoder_, 3), mcu == 1 ? 2 : 1) << mcu;
  }
}

TEST_F(RestartTest, IntervalOf65535StartsAtZeroAndWraps) {
  Arm(65535);
  EXPECT_EQ(decoder_.restart_countdown, 0);
  ViewerRun run = FeedAndRun("\xFF\xD7\x55", [&] {
    for (int mcu = 0; mcu < 65535; ++mcu) RestartCheck(decoder_);
  });
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(decoder_.restart_countdown, 1);
  EXPECT_EQ(input_.buffer.bytes_left, 0);  // no byte read yet
  RestartCheck(decoder_);                            // before MCU 65535
  EXPECT_EQ(decoder_.restart_countdown, 65535);
  EXPECT_EQ(ReadBits(decoder_, 8), 0x55);
}

TEST_F(RestartTest, WithoutIntervalNothingIsRead) {
  ViewerRun run = FeedAndRun("\xFF\xD0", [&] {
    RestartCheck(decoder_);
    RestartCheck(decoder_);
  });
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(input_.buffer.bytes_left, 0);
}

// Any RST0..RST7 is accepted; fill bytes FF before it are skipped and stray
// bytes before the FF dropped.
TEST_F(RestartTest, AcceptsAnyRestartMarkerAfterFillAndStrayBytes) {
  const std::vector<std::string> markers = {
      "\xFF\xD5",              // RST5 where RST2 was due
      "\xFF\xFF\xFF\xD2",      // fill bytes
      "\x12\x34\xFF\xFF\xD2",  // stray bytes, then fill
      std::string("\x00\xFF\xD7", 3),
  };
  for (const std::string& marker : markers) {
    SetUp();
    SetUpFrame({{2, 2}, {1, 1}, {1, 1}});
    decoder_.dc_predictors[0] = 100;
    decoder_.dc_predictors[2] = -7;
    decoder_.dc_predictors[3] = 55;  // not in the frame
    tables_.restart_interval = 2;
    decoder_.restart_countdown = 1;
    ViewerRun run = FeedAndRun("\xAB" + marker + "\x3C", [&] {
      ReadBits(decoder_, 2);
      RestartCheck(decoder_);
    });
    EXPECT_EQ(run.exit_code, -1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(decoder_.restart_countdown, 2);
    EXPECT_EQ(decoder_.dc_predictors[0], 0);
    EXPECT_EQ(decoder_.dc_predictors[2], 0);
    EXPECT_EQ(decoder_.dc_predictors[3], 55);
    EXPECT_FALSE(input_.buffer.fault);
    EXPECT_EQ(ReadBits(decoder_, 8), 0x3C);  // the 6 bits left of AB are dropped
  }
}

TEST_F(RestartTest, OtherMarkerAtRestartPointEndsTheRun) {
  Arm(1);
  decoder_.restart_countdown = 1;
  decoder_.lists_restarts = true;
  ViewerRun run = FeedAndRun("\xFF\xFF\xC4\x00", [&] { RestartCheck(decoder_); });
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.output, "");  // no "RST" listing after the fault
  EXPECT_EQ(FaultExitCode(input_.buffer.fault), 3);
  EXPECT_EQ(FaultMessage(input_.buffer.fault),
            Sjis("データ中に予期しないマーカー(C4)が現れました。\n"));
}

// The file ends where the marker should be: the search for it stops at the
// end-of-file fault (every byte reads 0 from there), which stays the first
// fault, and nothing is listed.
TEST_F(RestartTest, FileEndingBeforeTheMarkerStopsTheSearch) {
  for (const std::string& bytes : {std::string("\x12\x34"), std::string("\x12\xFF\xFF")}) {
    SetUp();
    Arm(1);
    decoder_.restart_countdown = 1;
    decoder_.lists_restarts = true;
    ViewerRun run = FeedAndRun(bytes, [&] { RestartCheck(decoder_); });
    EXPECT_EQ(run.exit_code, -1);
    EXPECT_EQ(run.output, "");
    ASSERT_TRUE(input_.buffer.fault);
    EXPECT_EQ(input_.buffer.fault->printer, FaultPrinter::kLine);  // the read buffer's fault
    EXPECT_EQ(FaultExitCode(input_.buffer.fault), 3);
    EXPECT_EQ(decoder_.restart_countdown, 1);
    EXPECT_EQ(ReadBits(decoder_, 8), 0);
  }
}

TEST_F(RestartTest, ListsMarkersOnOneLineWhenAsked) {
  for (bool lists : {false, true}) {
    SetUp();
    decoder_.lists_restarts = lists;
    Arm(1);
    ViewerRun run = FeedAndRun(std::string("\x00\xFF\xD0\x00\xFF\xD1\x00\xFF\xD2\x00", 10), [&] {
      for (int mcu = 0; mcu < 4; ++mcu) {
        RestartCheck(decoder_);
        ReadBits(decoder_, 8);
      }
    });
    EXPECT_EQ(run.exit_code, -1);
    EXPECT_EQ(run.output, lists ? "RST0: RST1: RST2: " : "");
  }
}

}  // namespace
