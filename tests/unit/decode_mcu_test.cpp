#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decode/idct.h"
#include "decode/mcu_decoders.h"
#include "decode/mcu_entry.h"
#include "decode_test_support.h"
#include "stream/read_buffer.h"
#include "support/jpeg_builder.h"

namespace {

struct TestBlock {
  int dc_difference = 0;
  std::array<int, 64> zigzag{};  // AC coefficients at zigzag positions 1..63
};

// What DecodeMcu must leave in a block: the dequantised coefficients in their
// natural positions through the inverse DCT, or the flat mean B[0] >> 3 when
// there is no AC coefficient.
std::array<int16_t, 64> ExpectedBlock(int16_t predictor, const TestBlock& block,
                                      const int16_t* quant) {
  std::array<int16_t, 64> out{};
  int16_t dc = LowProduct(predictor, quant[0]);
  bool flat = true;
  for (int l = 1; l < 64; ++l) flat = flat && block.zigzag[l] == 0;
  if (flat) {
    out.fill(ShiftRightArith(dc, 3));
    return out;
  }
  out[0] = dc;
  for (int l = 1; l < 64; ++l) {
    out[kZigzagOrder[l]] = LowProduct(static_cast<int16_t>(block.zigzag[l]), quant[l]);
  }
  InverseDct8x8(out.data());
  return out;
}

TestBlock RandomBlock(std::mt19937& random, int kind) {
  TestBlock block;
  block.dc_difference = static_cast<int>(random() % 4095) - 2047;
  switch (kind) {
    case 0:  // flat
      break;
    case 1:  // sparse, with gaps that need ZRL
      for (int l = 1; l < 64; l += 1 + static_cast<int>(random() % 24)) {
        block.zigzag[l] = static_cast<int>(random() % 2047) - 1023;
      }
      break;
    case 2:  // low frequencies, then EOB
      for (int l = 1; l < 12; ++l) block.zigzag[l] = static_cast<int>(random() % 61) - 30;
      break;
    default:  // ends with the last position
      block.zigzag[static_cast<int>(random() % 10) + 1] = 5;
      block.zigzag[63] = -1;
      break;
  }
  for (int& value : block.zigzag) {
    if (value == 0 && kind == 1 && random() % 8 == 0) value = 1;
  }
  return block;
}

class McuTest : public DecoderFixture {
 protected:
  // Distinct quantisation tables per component, so that a wrong Q or a wrong
  // index into it shows.
  void RandomQuantTables(std::mt19937& random) {
    for (QuantTable& table : tables_.quant_tables) {
      for (int16_t& value : table.values) value = static_cast<int16_t>((random() % 255 + 1) * 16);
    }
  }
};

// Three 4:2:0 MCUs (2 x 2 luminance blocks, one block each of Cb and Cr)
// with every kind of block, decoded by all three decoders from the same
// bytes. Each ends exactly at the EOI behind the data.
TEST_F(McuTest, DecodersAgreeWithTheCoefficientsOfEveryBlock) {
  std::mt19937 random(11);
  constexpr int kMcus = 3;
  SetUpFrame({{2, 2}, {1, 1}, {1, 1}});
  RandomQuantTables(random);
  std::vector<std::vector<TestBlock>> mcus(kMcus);
  EntropyWriter writer;
  int kind = 0;
  for (auto& mcu : mcus) {
    for (int block = 0; block < 6; ++block) {
      mcu.push_back(RandomBlock(random, kind++ % 4));
      writer.DcDifference(dc_codes_, mcu.back().dc_difference);
      writer.AcCoefficients(ac_codes_, mcu.back().zigzag);
    }
  }
  writer.Raw("\xFF\xD9");
  const std::string data = writer.Finish();

  // slot, column, row of the six blocks in data order.
  const int places[6][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 0}, {2, 0, 0}};
  for (McuDecoder decoder : {DecodeMcu, DecodeMcuLuma, DecodeMcuDc}) {
    StartScanDecoder(decoder_, input_.buffer, frame_, scan_, tables_, false);
    for (auto& slot : decoder_.blocks.values) {
      for (auto& column : slot) {
        for (auto& block : column) std::fill(std::begin(block), std::end(block), int16_t{777});
      }
    }
    Feed(data);
    int16_t predictors[3] = {0, 0, 0};
    for (int m = 0; m < kMcus; ++m) {
      decoder(decoder_);
      for (int b = 0; b < 6; ++b) {
        const int slot = places[b][0];
        const QuantTable& q = tables_.quant_tables[slot];
        predictors[slot] = Add16(predictors[slot], static_cast<int16_t>(mcus[m][b].dc_difference));
        std::array<int16_t, 64> got = McuBlock(slot, places[b][1], places[b][2]);
        SCOPED_TRACE(testing::Message() << "MCU " << m << " block " << b);
        if (decoder == DecodeMcuDc) {
          EXPECT_EQ(got[0], LowProduct(predictors[slot], q.values[0]) / 8);
          EXPECT_EQ(got[1], 777);
        } else if (decoder == DecodeMcuLuma && slot > 0) {
          EXPECT_EQ(got[0], 777);
          EXPECT_EQ(decoder_.dc_predictors[slot], 0);
        } else {
          EXPECT_EQ(got, ExpectedBlock(predictors[slot], mcus[m][b], q.values));
        }
      }
    }
    EXPECT_EQ(decoder_.dc_predictors[0], predictors[0]);
    EXPECT_FALSE(input_.buffer.fault);
    EXPECT_EQ(ReadByte(input_.buffer), 0xFF);
    EXPECT_EQ(ReadByte(input_.buffer), 0xD9);
  }
}

// An AC table of 8-bit codes holding every run/size symbol and the odd
// size-0 symbols, so that a test can write any symbol sequence.
class OddSymbolTest : public McuTest {
 protected:
  void SetUp() override {
    McuTest::SetUp();
    SetUpFrame({{2, 1}});
    std::vector<int> symbols = {0x00, 0xF0, 0x50, 0x10};
    for (int run = 0; run < 16; ++run) {
      for (int size = 1; size <= 10; ++size) symbols.push_back(run << 4 | size);
    }
    std::vector<int> counts(16, 0);
    counts[7] = static_cast<int>(symbols.size());
    tables_.ac_tables[0] = HuffmanTableOf(counts, symbols);
    ac_codes_ = CodesOf(counts, symbols);
  }

  void Coefficient(EntropyWriter& writer, int run, int value) {
    writer.Code(ac_codes_, run << 4 | CategoryOf(value));
    writer.Bits(MagnitudeBits(value), CategoryOf(value));
  }

  // Two blocks: the first from `first`, the second DC 3 and one AC
  // coefficient, which shows that the first block's bits were consumed.
  std::string TwoBlocks(const std::function<void(EntropyWriter&)>& first) {
    EntropyWriter writer;
    writer.DcDifference(dc_codes_, 2);
    first(writer);
    writer.DcDifference(dc_codes_, 3);
    Coefficient(writer, 0, -4);
    writer.Code(ac_codes_, 0x00);
    writer.Raw("\xFF\xD9");
    return writer.Finish();
  }

  void ExpectSecondBlockAndEnd() {
    TestBlock second;
    second.zigzag[1] = -4;
    EXPECT_EQ(McuBlock(0, 1, 0), ExpectedBlock(5, second, tables_.quant_tables[0].values));
    EXPECT_EQ(ReadByte(input_.buffer), 0xFF);
  }
};

TEST_F(OddSymbolTest, SizeZeroWithRunBelowFifteenEndsTheBlockLikeEob) {
  Feed(TwoBlocks([&](EntropyWriter& w) { w.Code(ac_codes_, 0x50); }));
  DecodeMcu(decoder_);
  std::array<int16_t, 64> flat;
  flat.fill(2 * 16 >> 3);
  EXPECT_EQ(McuBlock(0, 0, 0), flat);
  ExpectSecondBlockAndEnd();

  SetUp();
  Feed(TwoBlocks([&](EntropyWriter& w) {
    Coefficient(w, 2, 6);
    w.Code(ac_codes_, 0x10);
  }));
  DecodeMcu(decoder_);
  TestBlock first;
  first.zigzag[3] = 6;
  EXPECT_EQ(McuBlock(0, 0, 0), ExpectedBlock(2, first, tables_.quant_tables[0].values));
  ExpectSecondBlockAndEnd();
}

TEST_F(OddSymbolTest, ZrlThenRunPlacesTheCoefficient) {
  Feed(TwoBlocks([&](EntropyWriter& w) {
    w.Code(ac_codes_, 0xF0);
    Coefficient(w, 5, 7);
    w.Code(ac_codes_, 0x00);
  }));
  DecodeMcu(decoder_);
  TestBlock first;
  first.zigzag[22] = 7;
  EXPECT_EQ(McuBlock(0, 0, 0), ExpectedBlock(2, first, tables_.quant_tables[0].values));
  ExpectSecondBlockAndEnd();
}

// A run or ZRL that would carry the position past 63 ends the block: the
// coefficient is dropped (its bits read) and nothing lands outside the block;
// all three decoders stay aligned with the data.
TEST_F(OddSymbolTest, RunPastTheLastPositionEndsTheBlock) {
  struct Case {
    const char* what;
    int last_position;  // of the last coefficient kept, 0 for none
    std::function<void(EntropyWriter&)> write;
  };
  // Each starts with 9 at position 16 and two ZRLs: position 49 is next.
  const auto to_49 = [this](EntropyWriter& w) {
    Coefficient(w, 15, 9);
    w.Code(ac_codes_, 0xF0);
    w.Code(ac_codes_, 0xF0);
  };
  const std::vector<Case> cases = {
      {"run 10 at 61", 60,
       [&](EntropyWriter& w) {
         to_49(w);
         Coefficient(w, 11, 1);  // position 60
         Coefficient(w, 10, -300);
       }},
      {"ZRL at 49", 0,
       [&](EntropyWriter& w) {
         to_49(w);
         w.Code(ac_codes_, 0xF0);
       }},
      {"run 15 at 49", 0,
       [&](EntropyWriter& w) {
         to_49(w);
         Coefficient(w, 15, 1);  // position 64
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (McuDecoder decoder : {DecodeMcu, DecodeMcuLuma, DecodeMcuDc}) {
      SetUp();
      Feed(TwoBlocks(c.write));
      decoder(decoder_);
      if (decoder == DecodeMcuDc) {
        EXPECT_EQ(McuBlock(0, 1, 0)[0], 5 * 16 / 8);
        EXPECT_EQ(ReadByte(input_.buffer), 0xFF);
        continue;
      }
      TestBlock first;
      first.zigzag[16] = 9;
      if (c.last_position > 0) first.zigzag[c.last_position] = 1;
      EXPECT_EQ(McuBlock(0, 0, 0), ExpectedBlock(2, first, tables_.quant_tables[0].values));
      ExpectSecondBlockAndEnd();
    }
  }
}

struct FlatCase {
  int16_t quant0;
  int16_t predictor;  // before the block
  int difference;
  int16_t flat;      // DecodeMcu: B[0] >> 3 in all 64 positions
  int16_t dc_level;  // DecodeMcuDc: B[0] / 8
};

// The flat shortcut shifts (towards minus infinity), the DC-only level
// divides (towards zero); products and predictors wrap at 16 bits.
TEST_F(McuTest, FlatBlockShiftsAndDcLevelTruncates) {
  const std::vector<FlatCase> cases = {
      {4, 0, -3, -2, -1},              // B[0] = -12
      {4, 0, 3, 1, 1},                 // B[0] = 12
      {16, 0, -1, -2, -2},             // B[0] = -16
      {255 * 16, 0, 9, -3602, -3602},  // 36720 wraps to -28816
      {16, 32000, 1000, 464, 464},     // predictor wraps to -32536, B[0] to 3712
  };
  for (const FlatCase& c : cases) {
    for (bool dc_only : {false, true}) {
      SetUp();
      SetUpFrame({{1, 1}});
      tables_.quant_tables[0].values[0] = c.quant0;
      decoder_.dc_predictors[0] = c.predictor;
      EntropyWriter writer;
      writer.DcDifference(dc_codes_, c.difference);
      writer.Code(ac_codes_, 0x00);
      Feed(writer.Finish());
      if (dc_only) {
        DecodeMcuDc(decoder_);
        EXPECT_EQ(McuBlock(0, 0, 0)[0], c.dc_level) << c.quant0 << " " << c.difference;
      } else {
        DecodeMcu(decoder_);
        std::array<int16_t, 64> flat;
        flat.fill(c.flat);
        EXPECT_EQ(McuBlock(0, 0, 0), flat) << c.quant0 << " " << c.difference;
      }
    }
  }
}

// 255 x 16 x 9 = 36720 wraps to -28816 as an AC coefficient too.
TEST_F(McuTest, DequantisedAcCoefficientWraps) {
  SetUpFrame({{1, 1}});
  tables_.quant_tables[0].values[1] = 255 * 16;
  TestBlock block;
  block.zigzag[1] = 9;
  EntropyWriter writer;
  writer.DcDifference(dc_codes_, 0);
  writer.AcCoefficients(ac_codes_, block.zigzag);
  Feed(writer.Finish());
  DecodeMcu(decoder_);
  std::array<int16_t, 64> expected{};
  expected[1] = -28816;
  InverseDct8x8(expected.data());
  EXPECT_EQ(McuBlock(0, 0, 0), expected);
}

// Slots follow the scan order, whatever the frame order.
TEST_F(McuTest, SlotsFollowScanOrder) {
  SetUpFrame({{2, 1}, {1, 1}});
  std::swap(scan_.entries[0], scan_.entries[1]);
  EntropyWriter writer;
  for (int difference : {5, 6, 7}) {
    writer.DcDifference(dc_codes_, difference);
    writer.Code(ac_codes_, 0x00);
  }
  Feed(writer.Finish());
  DecodeMcu(decoder_);
  EXPECT_EQ(McuBlock(0, 0, 0)[0], 5 * 16 >> 3);  // frame component 1
  EXPECT_EQ(McuBlock(1, 0, 0)[0], 6 * 16 >> 3);  // frame component 0, two blocks
  EXPECT_EQ(McuBlock(1, 1, 0)[0], 13 * 16 >> 3);
  EXPECT_EQ(decoder_.dc_predictors[0], 13);
  EXPECT_EQ(decoder_.dc_predictors[1], 5);
}

// Restart interval 1: every MCU but the first reads a marker first, and the
// predictors start again from 0, in the full and the DC-only decoder alike.
TEST_F(McuTest, RestartsResetPredictorsBetweenMcus) {
  EntropyWriter writer;
  const std::vector<int> differences = {10, 20, -5};
  for (std::size_t m = 0; m < differences.size(); ++m) {
    if (m > 0) writer.Raw(std::string{'\xFF', static_cast<char>(0xD0 + m - 1)});
    writer.DcDifference(dc_codes_, differences[m]);
    writer.Code(ac_codes_, 0x00);
  }
  writer.Raw("\xFF\xD9");
  const std::string data = writer.Finish();
  for (McuDecoder decoder : {DecodeMcu, DecodeMcuDc}) {
    SetUp();
    SetUpFrame({{1, 1}});
    ArmRestarts(1);
    EXPECT_EQ(decoder_.restart_countdown, 2);
    Feed(data);
    for (int difference : differences) {
      decoder(decoder_);
      EXPECT_EQ(McuBlock(0, 0, 0)[0], difference * 16 / 8);
      EXPECT_EQ(decoder_.dc_predictors[0], difference);
    }
    EXPECT_FALSE(input_.buffer.fault);
    EXPECT_EQ(ReadByte(input_.buffer), 0xFF);
  }
}

// A fault inside an MCU (a marker in the data, a marker other than RSTn at
// the restart point, the file ending) is recorded in the input, and the
// decoder finishes the MCU on zero bits: it returns, prints nothing, and
// reads nothing more from the file.
TEST_F(McuTest, FaultInsideAnMcuFinishesItOnZeroBits) {
  struct Case {
    const char* what;
    bool restart_due;
    std::string data;
    int exit_code;
    std::string message;  // "" for the read buffer's own fault
  };
  EntropyWriter first_block;
  first_block.DcDifference(dc_codes_, 5);
  first_block.Raw("\xFF\xC4");  // in the middle of the MCU's blocks
  const std::vector<Case> cases = {
      {"marker inside the data", false, first_block.Finish() + std::string(40, '\x55'), 3,
       Sjis("データ中にマーカー(C4)が現れました。\n")},
      {"other marker at the restart point", true, "\xFF\xDA" + std::string(40, '\x55'), 3,
       Sjis("データ中に予期しないマーカー(DA)が現れました。\n")},
      {"the file ends before the restart marker", true, "\x12\x34", 3, ""},
      {"the file ends inside the MCU", false, "\x12", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (McuDecoder decoder : {DecodeMcu, DecodeMcuLuma, DecodeMcuDc}) {
      SetUp();
      SetUpFrame({{2, 2}, {1, 1}, {1, 1}});
      decoder_.lists_restarts = true;
      if (c.restart_due) {
        ArmRestarts(1);
        decoder_.restart_countdown = 1;
      }
      ViewerRun run = FeedAndRun(c.data, [&] { decoder(decoder_); });
      EXPECT_EQ(run.exit_code, -1);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(FaultExitCode(input_.buffer.fault), c.exit_code);
      if (!c.message.empty()) {
        EXPECT_EQ(FaultMessage(input_.buffer.fault), c.message);
      }
      EXPECT_EQ(ReadByte(input_.buffer), 0);  // every read gives 0 from the fault on
    }
  }
}

}  // namespace
