/*
 * Checks what the DHT, DQT, DRI and DNL segments leave in the coding tables and the frame record,
 * what they list, and which bodies are refused. A test builds segment bodies, wraps them between
 * SOI and EOI and sends the bytes through a pass, then looks at the output, the exit code and the
 * fixture's records. Exit code 3 stands for a fault and -1 for a pass that ends with a notice.
 * Second-pass tests need a first pass before them in the same test, because they check which of
 * its records survive.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "stream_fixture.h"

namespace {

class TableSegmentsTest : public StreamFixture {};

// SOI, the segments, EOI: the pass ends with the no-image notice.
std::string Around(const std::string& segments) {
  // With no frame in the file, EOI ends the walk, so the output holds nothing but what the
  // segments themselves print and the closing notice.
  return JpegBuilder().Soi().Raw(segments).Eoi().bytes();
}

std::string Segment(int code, const std::string& body) {
  return JpegBuilder().Segment(code, body).bytes();
}

std::string Dht(const std::string& body) { return Segment(0xC4, body); }
std::string Dqt(const std::string& body) { return Segment(0xDB, body); }

// Kept unconverted, because the tests join it to other text and pass the whole through Sjis once.
const std::string kNoImage = "画像のないデータです。\n";

// Each pair is a code length and the number of codes of that length; lengths not named get 0. A
// length must be from 1 to 16, as it indexes the vector directly: {5, 17} sets entry 4 to 17.
std::vector<int> Counts(std::initializer_list<std::pair<int, int>> length_counts) {
  std::vector<int> counts(16, 0);
  for (auto [length, count] : length_counts) counts[length - 1] = count;
  return counts;
}

// Consecutive values from first on. Symbols(257) ends at 256, which is more than a byte holds; its
// test is about the count alone.
std::vector<int> Symbols(int count, int first = 0) {
  std::vector<int> s(count);
  std::iota(s.begin(), s.end(), first);
  return s;
}

// The braces pick the vector's iterator-range constructor, as pointers do not convert to int. The
// copy lets a whole array be compared with a vector and printed as numbers on failure.
std::vector<int> ToInts(const uint16_t* values, int n) { return {values, values + n}; }

// The standard luminance DC table (ITU-T T.81 K.3): one code of length 2,
// five of length 3, one each of lengths 4 to 9.
TEST_F(TableSegmentsTest, StandardLuminanceDcTableDecodingForm) {
  ViewerRun run = FirstPass(Around(Dht(DhtTableBody(0x00, kStandardDcCounts, kStandardDcSymbols))));
  EXPECT_EQ(run.output, Sjis(kNoImage));
  // Index k of mincode, maxcode and valptr stands for codes of k + 1 bits.
  const HuffmanTable& t = tables_.dc_tables[0];
  EXPECT_TRUE(t.defined);
  EXPECT_EQ(t.min_length_minus_1, 1);  // the shortest code has 2 bits
  // mincode[k + 1] = 2 x maxcode[k], on 16 bits.
  EXPECT_EQ(ToInts(t.mincode, 16), (std::vector<int>{0, 0, 2, 14, 30, 62, 126, 254, 510, 1022, 2044,
                                                     4088, 8176, 16352, 32704, 65408}));
  // maxcode is one past the last code of its length: the five 3-bit codes are 2 to 6, so entry 2
  // is 7. A length without codes has maxcode equal to mincode, as with 1022 in entry 9.
  EXPECT_EQ(ToInts(t.maxcode, 16), (std::vector<int>{0, 1, 7, 15, 31, 63, 127, 255, 511, 1022, 2044,
                                                     4088, 8176, 16352, 32704, 65408}));
  // valptr counts the symbols of all shorter codes, which is where a length's own symbols start in
  // huffval: 1 for 3 bits, 1 + 5 = 6 for 4 bits.
  EXPECT_EQ(ToInts(t.valptr, 16),
            (std::vector<int>{0, 0, 1, 6, 7, 8, 9, 10, 11, 12, 12, 12, 12, 12, 12, 12}));
  EXPECT_EQ(ToInts(t.huffval, 12), kStandardDcSymbols);
  // Every code value has its symbol, whatever its length.
  const std::vector<std::pair<int, int>> codes = {{0, 0},  {2, 1},   {3, 2},    {4, 3},
                                                  {5, 4},  {6, 5},   {14, 6},   {30, 7},
                                                  {62, 8}, {126, 9}, {254, 10}, {510, 11}};
  // The value alone can serve as the index because no two codes share one: each length starts at
  // twice the end of the previous length, above every shorter code.
  for (auto [value, symbol] : codes) EXPECT_EQ(t.lookup[value], symbol) << value;
  // As three bits, value 1 would be 001, which begins with the 2-bit code 00.
  EXPECT_EQ(t.lookup[1], 0);  // no code has value 1
  EXPECT_FALSE(tables_.dc_tables[1].defined);
  EXPECT_FALSE(tables_.ac_tables[0].defined);
}

// The codes of up to 10 bits are in lookup; the longer ones are found
// through mincode and valptr.
TEST_F(TableSegmentsTest, LookupHoldsEveryCodeValueBelow1024) {
  // The high digit of the table byte, 1, selects AC and the low digit the table number, so 0x11
  // fills ac_tables[1].
  FirstPass(Around(Dht(DhtTableBody(0x11, kStandardAcCounts, kStandardAcSymbols))));
  const HuffmanTable& t = tables_.ac_tables[1];
  EXPECT_EQ(t.min_length_minus_1, 1);
  EXPECT_EQ(t.lookup[0], 0x01);     // 00
  EXPECT_EQ(t.lookup[1], 0x02);     // 01
  EXPECT_EQ(t.lookup[4], 0x03);     // 100
  EXPECT_EQ(t.lookup[1014], 0x08);  // 1111110110, the first code of length 10
  // The five 10-bit codes run from 1014 to 1018. The next length starts at 2 x 1019 = 2038,
  // already beyond 1023, so this is the largest code value that lookup has to hold.
  EXPECT_EQ(t.lookup[1018], 0xC1);  // 1111111010, the last one
  // The single 15-bit code is 32704, so the 16-bit codes start at 2 x 32705 = 65410.
  EXPECT_EQ(t.mincode[15], 65410);  // length 16: 1111111110000010
  // Of the 162 symbols 125 belong to 16-bit codes, which leaves 37 before them; the last symbol is
  // at 37 + 124 = 161.
  EXPECT_EQ(t.valptr[15], 37);
  EXPECT_EQ(t.huffval[161], 0xFA);
}

TEST_F(TableSegmentsTest, FourTablesInOneSegmentAreListedWithTheirIds) {
  std::string body = DhtTableBody(0x00, kStandardDcCounts, kStandardDcSymbols) +
                     DhtTableBody(0x10, kStandardAcCounts, kStandardAcSymbols) +
                     DhtTableBody(0x01, kStandardDcCounts, kStandardDcSymbols) +
                     DhtTableBody(0x11, kStandardAcCounts, kStandardAcSymbols);
  ViewerRun run = FirstPass(Around(Dht(body)), {.info_level = 3});
  const std::string dc_bits = "    : bits = 0 1 5 1 1 1 1 1 1 0 0 0 0 0 0 0\n";
  const std::string ac_bits = "    : bits = 0 2 1 3 3 2 4 3 5 5 4 4 0 0 1 125\n";
  // 416 is two DC tables of 29 bytes and two AC tables of 179. The header line comes once for the
  // segment, the ID and bits lines once for each table.
  EXPECT_EQ(run.output, Sjis("SOI :\nDHT : length=416\n"
                             "    : ID = 0\n" +
                             dc_bits + "    : ID = 10\n" + ac_bits + "    : ID = 1\n" + dc_bits +
                             "    : ID = 11\n" + ac_bits + kNoImage));
  const CodingTables& d = tables_;
  for (const HuffmanTable* t :
       {&d.dc_tables[0], &d.dc_tables[1], &d.ac_tables[0], &d.ac_tables[1]}) {
    EXPECT_TRUE(t->defined);
  }
  EXPECT_EQ(d.ac_tables[0].huffval[0], 0x01);
  EXPECT_EQ(FirstPass(Around(Dht(body)), {.info_level = 2}).output,
            Sjis("SOI :\nDHT : length=416\n" + kNoImage));
}

// A table without codes takes 17 bytes: as the last of a segment it is not
// loaded (the rest is not more than 17); in front of another it is, with
// the shortest length 16.
TEST_F(TableSegmentsTest, TableWithoutCodes) {
  std::string empty = DhtTableBody(0x01, std::vector<int>(16, 0), {});
  std::string dc = DhtTableBody(0x00, kStandardDcCounts, kStandardDcSymbols);
  // After the 29 bytes of the DC table exactly 17 remain, so the loop over the tables stops there
  // and table 1 stays undefined.
  FirstPass(Around(Dht(dc + empty)));
  EXPECT_TRUE(tables_.dc_tables[0].defined);
  EXPECT_FALSE(tables_.dc_tables[1].defined);

  // Now 17 + 29 = 46 bytes remain at the empty table, so it is loaded, and the DC table after it
  // must still be found at the right offset.
  FirstPass(Around(Dht(empty + dc)));
  const HuffmanTable& t = tables_.dc_tables[1];
  EXPECT_TRUE(t.defined);
  EXPECT_EQ(t.min_length_minus_1, 15);
  // With no codes, doubling starts from 0 and stays 0 at every length.
  EXPECT_EQ(ToInts(t.maxcode, 16), std::vector<int>(16, 0));
  EXPECT_EQ(tables_.dc_tables[0].min_length_minus_1, 1);

  // Codes of length 16 only: no code is shorter than 16.
  FirstPass(Around(Dht(DhtTableBody(0x10, Counts({{16, 1}}), {0x42}))));
  EXPECT_EQ(tables_.ac_tables[0].min_length_minus_1, 15);
  // The first code is sixteen zero bits, value 0, so a long code can also land in lookup.
  EXPECT_EQ(tables_.ac_tables[0].lookup[0], 0x42);
}

// The working lookup is cleared (entries 0 to 255) before the first table of
// a segment; a later table of the same segment keeps what it does not write.
TEST_F(TableSegmentsTest, LookupEntriesCarryOverWithinOneSegment) {
  std::string two_codes = DhtTableBody(0x00, Counts({{1, 2}}), {5, 6});
  std::string one_code = DhtTableBody(0x01, Counts({{1, 1}}), {9});
  FirstPass(Around(Dht(two_codes + one_code)));
  // The second table has just the code 0, which replaces 5 by 9; entry 1 still holds the 6 that
  // the first table's code 1 wrote.
  EXPECT_EQ(tables_.dc_tables[1].lookup[0], 9);
  EXPECT_EQ(tables_.dc_tables[1].lookup[1], 6);
  FirstPass(Around(Dht(two_codes) + Dht(one_code)));
  EXPECT_EQ(tables_.dc_tables[1].lookup[1], 0);
}

// A table defined again with fewer symbols keeps the earlier table's
// symbols past its own, as huffval is only written as far as the new
// table reaches.
TEST_F(TableSegmentsTest, RedefinedTableKeepsTheSymbolsPastItsOwn) {
  FirstPass(Around(Dht(DhtTableBody(0x00, kStandardDcCounts, kStandardDcSymbols)) +
                   Dht(DhtTableBody(0x00, Counts({{1, 1}}), {7}))));
  const HuffmanTable& t = tables_.dc_tables[0];
  // Only entry 0 is overwritten; 1 to 11 are the symbols of the earlier table.
  EXPECT_EQ(ToInts(t.huffval, 12), (std::vector<int>{7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(t.min_length_minus_1, 0);
  EXPECT_EQ(t.lookup[0], 7);
  // The earlier table had symbol 1 here, for its code 010.
  EXPECT_EQ(t.lookup[2], 0);  // the working lookup is the segment's, fresh
}

TEST_F(TableSegmentsTest, DhtFaults) {
  std::vector<OutputCase> cases;
  // A high digit of 0 means a DC table, and only numbers 0 and 1 are accepted.
  for (int c : {0x02, 0x0F}) {
    cases.push_back({"DC number",
                     Around(Dht(DhtTableBody(c, kStandardDcCounts, kStandardDcSymbols))),
                     "ＤＣハフマンテーブルの番号(" + std::to_string(c) + ")が異常です。\n", 3});
  }
  // A high digit other than 0 counts as AC, so 0x20 and 0xFF are reported as bad AC numbers. The
  // message gives the whole byte in decimal, 0x12 as 18, unlike the hexadecimal ID of the listing.
  for (int c : {0x12, 0x20, 0xFF}) {
    cases.push_back({"AC number",
                     Around(Dht(DhtTableBody(c, kStandardDcCounts, kStandardDcSymbols))),
                     "ＡＣハフマンテーブルの番号(" + std::to_string(c) + ")が異常です。\n", 3});
  }
  std::string good = DhtTableBody(0x00, kStandardDcCounts, kStandardDcSymbols);
  // The limits are 16 symbols for a DC table and 256 for an AC table. One count byte reaches 255
  // at most, so 257 needs two lengths, 2 + 255. The lengths in the too-short messages are those of
  // the whole body: 17 + 5 = 22, and 29 + 17 + 100 = 146. The body of 4097 is refused by its
  // length word, 4099 less 2, although no body follows.
  cases.insert(cases.end(),
               {
                   {"body of 4097", Around(JpegBuilder().SegmentWithLength(0xC4, 4099, "").bytes()),
                    "ＤＨＴのパラメタ域が長すぎます(4097)。\n", 3},
                   {"17 symbols in a DC table",
                    Around(Dht(DhtTableBody(0x00, Counts({{5, 17}}), Symbols(17)))),
                    "ＤＨＴのハフマン符号の数(17)が多すぎます。\n", 3},
                   {"257 symbols in an AC table",
                    Around(Dht(DhtTableBody(0x10, Counts({{9, 2}, {15, 255}}), Symbols(257)))),
                    "ＤＨＴのハフマン符号の数(257)が多すぎます。\n", 3},
                   {"the number is checked before the count",
                    Around(Dht(DhtTableBody(0x03, Counts({{5, 17}}), Symbols(17)))),
                    "ＤＣハフマンテーブルの番号(3)が異常です。\n", 3},
                   {"symbols run past the segment",
                    Around(Dht(DhtTableBody(0x00, kStandardDcCounts, Symbols(5)))),
                    "ＤＨＴのパラメタ域が短すぎます(22)。\n", 3},
                   {"second table runs past the segment",
                    Around(Dht(good + DhtTableBody(0x11, kStandardAcCounts, Symbols(100)))),
                    "ＤＨＴのパラメタ域が短すぎます(146)。\n", 3},
                   {"16 DC and 256 AC symbols fit",
                    Around(Dht(DhtTableBody(0x01, Counts({{4, 16}}), Symbols(16)) +
                               DhtTableBody(0x11, Counts({{9, 1}, {16, 255}}), Symbols(256)))),
                    kNoImage, -1},
                   {"a rest of 17 bytes or less is ignored",
                    Around(Dht(good + std::string(17, '\x07'))), kNoImage, -1},
               });
  ExpectFirstPasses(cases);
}

TEST_F(TableSegmentsTest, SecondPassKeepsTheTablesOfTheFirst) {
  FirstPass(Around(Dht(DhtTableBody(0x00, kStandardDcCounts, kStandardDcSymbols)) +
                   JpegBuilder().Dqt8(0, 3).bytes()));
  // The other file has valid tables with different contents and then a DHT with the bad number 2,
  // which would end a first pass with a fault.
  std::string other =
      Around(Dht(DhtTableBody(0x00, Counts({{1, 1}}), {7})) + JpegBuilder().Dqt8(0, 9).bytes() +
             Dht(DhtTableBody(0x02, Counts({{1, 1}}), {7})));
  ViewerRun run = SecondPass(other);
  EXPECT_EQ(run.output, Sjis(kNoImage));  // not listed, not checked
  EXPECT_EQ(tables_.dc_tables[0].min_length_minus_1, 1);
  // The table in the second file would give 1 here, one past its single code 0.
  EXPECT_EQ(tables_.dc_tables[0].maxcode[0], 0);  // not the one code of length 1
  EXPECT_EQ(tables_.quant_tables[0].values[0], 3 * 16);
}

// Values 1 to 64 in segment order, the last one 255.
std::string QuantValues8() {
  std::string v;
  for (int i = 1; i <= 63; ++i) v += static_cast<char>(i);
  // 255 has the top bit of its byte set, so a value read as signed would show: it would be stored
  // as -16 and not as 255 x 16 = 4080.
  return v + '\xFF';
}

TEST_F(TableSegmentsTest, EightBitQuantisationTableIsStoredTimes16AndListed) {
  // The zero byte must be a char: written as a string literal it would end at once and add
  // nothing, and the body would lose its table byte.
  ViewerRun run = FirstPass(Around(Dqt('\x00' + QuantValues8())), {.info_level = 3});
  std::string expected = "SOI :\nDQT : length=65\n    : ID = 0 , Prec = 8bits\n";
  for (int row = 0; row < 8; ++row) {
    expected += "    : ";
    for (int column = 0; column < 8; ++column) {
      int value = row == 7 && column == 7 ? 255 : 8 * row + column + 1;
      char cell[8];
      std::snprintf(cell, sizeof cell, "%4d", value);
      expected += cell;
    }
    expected += "\n";
  }
  EXPECT_EQ(run.output, Sjis(expected + kNoImage));
  const QuantTable& t = tables_.quant_tables[0];
  EXPECT_TRUE(t.defined);
  EXPECT_EQ(t.values[0], 16);
  EXPECT_EQ(t.values[62], 63 * 16);
  EXPECT_EQ(t.values[63], 255 * 16);
  EXPECT_FALSE(tables_.quant_tables[1].defined);
}

// 16-bit values times 16, kept to 16 bits, listed divided by 16 (signed).
TEST_F(TableSegmentsTest, SixteenBitQuantisationTable) {
  // Times 16 these are 16, 16000, 32768 and 65520; the last two do not fit a signed 16-bit value
  // and wrap to -32768 and -16.
  std::string values = Word(1) + Word(1000) + Word(2048) + Word(4095);
  for (int i = 4; i < 64; ++i) values += Word(2);
  // In 0x12 the high digit 1 means 16-bit values and the low digit is table 2. The length 129 is
  // that byte and 64 words.
  ViewerRun run = FirstPass(Around(Dqt("\x12" + values)), {.info_level = 3});
  const QuantTable& t = tables_.quant_tables[2];
  EXPECT_TRUE(t.defined);
  EXPECT_EQ((std::vector<int>{t.values[0], t.values[1], t.values[2], t.values[3], t.values[63]}),
            (std::vector<int>{16, 16000, -32768, -16, 32}));
  // The values are divided back from storage, so 2048 shows as -2048 and 4095 as -1. The fields
  // are four wide without a separator, which is why 1, 1000 and -2048 run together.
  std::string first_rows =
      "SOI :\nDQT : length=129\n    : ID = 2 , Prec = 16bits\n"
      "    :    11000-2048  -1   2   2   2   2\n";
  EXPECT_EQ(run.output.substr(0, first_rows.size()), Sjis(first_rows));
}

TEST_F(TableSegmentsTest, TablesOfOneDqtSegment) {
  std::string eight = QuantValues8();
  std::string sixteen;
  for (int i = 0; i < 64; ++i) sixteen += Word(300);
  // An 8-bit table takes 65 bytes and a 16-bit one 129. In the second case the last table lacks
  // one value, 1 + 63 = 64 bytes, and is dropped without a fault.
  ExpectFirstPasses({
      {"130 bytes hold two 8-bit tables", Around(Dqt('\x00' + eight + '\x03' + eight)), kNoImage,
       -1},
      {"a rest of 64 bytes is ignored", Around(Dqt('\x01' + eight + '\x02' + eight.substr(1))),
       kNoImage, -1},
      {"an 8-bit and a 16-bit table", Around(Dqt('\x00' + eight + '\x11' + sixteen)), kNoImage, -1},
  });
  // The cases above compare output and exit code, so the same bodies are walked again to look at
  // the stored tables.
  FirstPass(Around(Dqt('\x00' + eight + '\x03' + eight)));
  EXPECT_EQ(tables_.quant_tables[3].values[63], 255 * 16);
  FirstPass(Around(Dqt('\x01' + eight + '\x02' + eight.substr(1))));
  EXPECT_TRUE(tables_.quant_tables[1].defined);
  EXPECT_FALSE(tables_.quant_tables[2].defined);
  ViewerRun run = FirstPass(Around(Dqt('\x00' + eight + '\x11' + sixteen)), {.info_level = 3});
  EXPECT_NE(run.output.find("    : ID = 0 , Prec = 8bits\n"), std::string::npos);
  EXPECT_NE(run.output.find("    : ID = 1 , Prec = 16bits\n"), std::string::npos);
  EXPECT_EQ(tables_.quant_tables[1].values[5], 4800);
}

TEST_F(TableSegmentsTest, DqtFaults) {
  std::string eight = QuantValues8();
  // A rest of 65 bytes is enough to start on a table, so a 16-bit one that then lacks bytes is a
  // fault and not an ignored rest. The last case has 1 + 64 + 63 = 128 of the 129 bytes needed. In
  // 0x24 both digits are wrong, and the number is the one reported.
  ExpectFirstPasses({
      {"body of 4097", Around(JpegBuilder().SegmentWithLength(0xDB, 4099, "").bytes()),
       "ＤＱＴのパラメタ域が長すぎます(4097)。\n", 3},
      {"table number 4", Around(Dqt('\x04' + eight)), "量子化テーブルの番号(4)が異常です。\n", 3},
      {"number before precision", Around(Dqt("\x24" + eight)),
       "量子化テーブルの番号(4)が異常です。\n", 3},
      {"precision nibble 2", Around(Dqt("\x20" + eight)), "量子化テーブルの精度(2)が異常です。\n",
       3},
      {"16-bit table in 65 bytes", Around(Dqt("\x10" + eight)),
       "ＤＱＴのパラメタ域が短すぎます(65)。\n", 3},
      {"16-bit table one byte short", Around(Dqt("\x10" + eight + eight.substr(1))),
       "ＤＱＴのパラメタ域が短すぎます(128)。\n", 3},
  });
}

// The countdown that each decoding arms from the interval belongs to the
// scan decoder (StartScanDecoder).
TEST_F(TableSegmentsTest, RestartIntervalInBothPasses) {
  // 65535 is the largest value of the two-byte field and must not turn negative in the record or
  // the listing.
  for (int interval : {0, 4, 65535}) {
    ViewerRun run = FirstPass(Around(JpegBuilder().Dri(interval).bytes()), {.info_level = 3});
    EXPECT_EQ(run.output, Sjis("SOI :\nDRI : length=2\n    : interval = " +
                               std::to_string(interval) + "\n" + kNoImage));
    EXPECT_EQ(tables_.restart_interval, interval);
  }
  // The loop leaves 65535 behind, so the 4 shows that a second pass does read DRI, unlike DHT and
  // DQT, but without listing it again.
  ViewerRun run = SecondPass(Around(JpegBuilder().Dri(4).bytes()));
  EXPECT_EQ(run.output, Sjis("SOI :\n" + kNoImage));
  EXPECT_EQ(tables_.restart_interval, 4);

  ExpectFirstPasses(
      {{"body of 4097", Around(JpegBuilder().SegmentWithLength(0xDD, 4099, "").bytes()),
        "ＤＲＩのパラメタ域が長すぎます(4097)。\n", 3}});
}

// DNL replaces the height, normally for the second pass.
TEST_F(TableSegmentsTest, NumberOfLines) {
  // The frame is 8 lines high and 16 wide, and DNL follows it with no scan, so the pass ends with
  // the missing-SOS notice.
  auto file = [](int lines) {
    return JpegBuilder().Soi().Sof0(8, 16, {{1, 1, 1, 0}}).Segment(0xDC, Word(lines)).Eoi().bytes();
  };
  const std::string no_scan = "いきなりデータが終わってしまいました。SOSがありません。\n";
  ViewerRun run = FirstPass(file(100), {.info_level = 3});
  std::string expected = "DNL : length=2\n    : 修正された画像サイズ 16 X 100\n" + no_scan;
  // ASSERT, because a shorter output would make the start position below wrap round. Only the tail
  // is compared, as the frame's own listing comes first.
  ASSERT_GE(run.output.size(), Sjis(expected).size());
  EXPECT_EQ(run.output.substr(run.output.size() - Sjis(expected).size()), Sjis(expected));
  EXPECT_EQ(frame_.height, 100);

  SecondPass(file(50));
  // Neither the frame header's 8 nor the DNL's 50 replaces the height that the first pass settled
  // on.
  EXPECT_EQ(frame_.height, 100);

  // 0 and 32768 are no heights: the frame's stays.
  for (int lines : {0, 32768}) {
    FirstPass(file(lines));
    EXPECT_EQ(frame_.height, 8) << lines;
  }
  ExpectFirstPasses(
      {{"body of 4097", Around(JpegBuilder().SegmentWithLength(0xDC, 4099, "").bytes()),
        "ＤＮＬのパラメタ域が長すぎます(4097)。\n", 3}});
}

}  // namespace
