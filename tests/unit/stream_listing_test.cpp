// The marker listing of files that cjpeg made, at levels 2 and 3. At quality
// 50 cjpeg writes the example tables of ITU-T T.81 Annex K unscaled, so the
// expected listing follows from that annex alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "stream_fixture.h"
#include "support/cjpeg.h"

namespace {

// Walks a file's headers as far as the scan and hands back the text printed on the way. The tests
// compare that text whole, so an extra line or another order fails too.
class MarkerListingTest : public StreamFixture {
 protected:
  // The listing of the walk up to the scan, which it must reach.
  std::string ListingToScan(const std::string& file, int16_t level) {
    // Each walk starts from fresh records, so one test can list the same file at several levels.
    ResetRecords({.info_level = level});
    PassRun pass = WalkPass(file);
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not compile
    // in a function returning a string.
    EXPECT_FALSE(pass.walk.fault);
    EXPECT_EQ(pass.walk.end, WalkEnd::kScan);
    return pass.run.output;
  }
};

// Entry k is the row-by-row index of the k-th value in a DQT segment: entry 2 is 8, the first
// value of the second row.
constexpr int kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// T.81 Table K.1 and K.2, natural order.
// clang-format off
constexpr int kLuminanceQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// clang-format on

// The eight value lines of a DQT table, in the segment's (zigzag) order.
std::string QuantRows(const int* natural) {
  std::string rows;
  for (int row = 0; row < 8; ++row) {
    rows += "    : ";
    for (int column = 0; column < 8; ++column) {
      char cell[8];
      // The first luminance row takes natural entries 0, 1, 8, 16, 9, 2, 3, 10 and prints 16 11 12
      // 14 12 10 16 14. The largest value, 121, fills three of the four columns, so the numbers
      // stay apart.
      std::snprintf(cell, sizeof cell, "%4d", natural[kZigzagToNatural[8 * row + column]]);
      rows += cell;
    }
    rows += "\n";
  }
  return rows;
}

// Number of codes of each length from 1 to 16. Both DC rows add up to 12 and both AC rows to 162;
// with the ID byte and the 16 counts that gives the listed lengths 29 and 179.
const std::string kLumDcBits = "    : bits = 0 1 5 1 1 1 1 1 1 0 0 0 0 0 0 0\n";
const std::string kLumAcBits = "    : bits = 0 2 1 3 3 2 4 3 5 5 4 4 0 0 1 125\n";
const std::string kChromDcBits = "    : bits = 0 3 1 1 1 1 1 1 1 1 1 0 0 0 0 0\n";
const std::string kChromAcBits = "    : bits = 0 2 1 2 4 4 3 4 7 5 4 4 0 1 2 119\n";

// The 2x2 sampling applies to the first component, so level 3 must show (2,2) for it and (1,1) for
// the other two.
std::string ColourFile() {
  return Cjpeg(SyntheticPhoto(48, 32, 3), {"-quality", "50", "-sample", "2x2"});
}

// One component needs one quantisation table and one pair of Huffman tables, half of what the
// colour file carries.
std::string GreyFile() { return Cjpeg(SyntheticPhoto(40, 24, 1), {"-quality", "50"}); }

TEST_F(MarkerListingTest, ColourFileAtLevel2) {
  // Level 2 gives a segment its header line and the frame its size and component count; table
  // contents, component lines and scan details appear from level 3.
  const std::string expected =
      "SOI :\n"
      "APP0: length=14\n"
      "DQT : length=65\n"
      "DQT : length=65\n"
      "SOF0: Baseline DCT\n"
      "    : 画像サイズ 48 X 32\n"
      "    : コンポーネント数 3\n"
      "DHT : length=29\n"
      "DHT : length=179\n"
      "DHT : length=29\n"
      "DHT : length=179\n"
      "SOS : Baseline scan\n";
  EXPECT_EQ(ListingToScan(ColourFile(), 2), Sjis(expected));
}

TEST_F(MarkerListingTest, ColourFileAtLevel3) {
  // The DHT ID is the table byte in hexadecimal: 10 is AC table 0 and 11 is AC table 1. Components
  // 2 and 3 share quantisation table 1 and the second pair of Huffman tables.
  const std::string expected =
      "SOI :\n"
      "APP0: length=14\n"
      "    : JFIF Version 1.1\n"
      "DQT : length=65\n"
      "    : ID = 0 , Prec = 8bits\n" +
      QuantRows(kLuminanceQuant) +
      "DQT : length=65\n"
      "    : ID = 1 , Prec = 8bits\n" +
      QuantRows(kChrominanceQuant) +
      "SOF0: Baseline DCT\n"
      "    : 画像サイズ 48 X 32\n"
      "    : コンポーネント数 3\n"
      "    : ｺﾝﾎﾟｰﾈﾝﾄID = 1 , 量子化ﾃｰﾌﾞﾙID = 0 , sampling比 = (2,2)\n"
      "    : ｺﾝﾎﾟｰﾈﾝﾄID = 2 , 量子化ﾃｰﾌﾞﾙID = 1 , sampling比 = (1,1)\n"
      "    : ｺﾝﾎﾟｰﾈﾝﾄID = 3 , 量子化ﾃｰﾌﾞﾙID = 1 , sampling比 = (1,1)\n"
      "    : 最大サンプリング比 = (2,2)\n"
      "DHT : length=29\n    : ID = 0\n" +
      kLumDcBits + "DHT : length=179\n    : ID = 10\n" + kLumAcBits +
      "DHT : length=29\n    : ID = 1\n" + kChromDcBits + "DHT : length=179\n    : ID = 11\n" +
      kChromAcBits +
      "SOS : Baseline scan\n"
      "    : スキャン数 3\n"
      "    : ｺﾝﾎﾟｰﾈﾝﾄID = 1 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0\n"
      "    : ｺﾝﾎﾟｰﾈﾝﾄID = 2 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 1 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 1\n"
      "    : ｺﾝﾎﾟｰﾈﾝﾄID = 3 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 1 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 1\n"
      "    : Interleave\n";
  EXPECT_EQ(ListingToScan(ColourFile(), 3), Sjis(expected));
}

TEST_F(MarkerListingTest, GreyFileAtLevels2And3) {
  const std::string level2 =
      "SOI :\n"
      "APP0: length=14\n"
      "DQT : length=65\n"
      "SOF0: Baseline DCT\n"
      "    : 画像サイズ 40 X 24\n"
      "    : コンポーネント数 1\n"
      "DHT : length=29\n"
      "DHT : length=179\n"
      "SOS : Baseline scan\n";
  // A scan of a single component is listed as Non-interleave, and the largest sampling ratio is
  // that component's own.
  const std::string level3 =
      "SOI :\n"
      "APP0: length=14\n"
      "    : JFIF Version 1.1\n"
      "DQT : length=65\n"
      "    : ID = 0 , Prec = 8bits\n" +
      QuantRows(kLuminanceQuant) +
      "SOF0: Baseline DCT\n"
      "    : 画像サイズ 40 X 24\n"
      "    : コンポーネント数 1\n"
      "    : ｺﾝﾎﾟｰﾈﾝﾄID = 1 , 量子化ﾃｰﾌﾞﾙID = 0 , sampling比 = (1,1)\n"
      "    : 最大サンプリング比 = (1,1)\n"
      "DHT : length=29\n    : ID = 0\n" +
      kLumDcBits + "DHT : length=179\n    : ID = 10\n" + kLumAcBits +
      "SOS : Baseline scan\n"
      "    : スキャン数 1\n"
      "    : ｺﾝﾎﾟｰﾈﾝﾄID = 1 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0\n"
      "    : Non-interleave\n";
  std::string file = GreyFile();
  EXPECT_EQ(ListingToScan(file, 2), Sjis(level2));
  EXPECT_EQ(ListingToScan(file, 3), Sjis(level3));
}

// At levels 0 and 1 only the short size line comes from the headers.
TEST_F(MarkerListingTest, ShortFormAtLevels0And1) {
  for (int16_t level : {0, 1}) {
    EXPECT_EQ(ListingToScan(ColourFile(), level), Sjis("画像サイズ = 48 X 32\n")) << level;
  }
}

}  // namespace
