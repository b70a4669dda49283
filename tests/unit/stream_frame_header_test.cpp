/*
 * Runs SOF and SOS segments through the marker walk and checks the faults with their exit codes,
 * the listings by level and the values left in the frame and scan records. The fault tables use
 * small files, some with two errors at once, so that the message also fixes which check comes
 * first. A scan is reached only after its frame has been accepted, and it is checked against the
 * tables and components that earlier segments supplied. The second-pass checks depend on records
 * that a first pass has filled, so the order of the calls matters there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_fixture.h"

namespace {

class FrameHeaderTest : public StreamFixture {};

// SOI and the tables that a scan of component 1 with tables 0 needs.
JpegBuilder Start() {
  // Stops before the frame, unlike GreyFrame, so that each row can add a SOF of its own.
  JpegBuilder b;
  b.Soi().Dqt8(0, 1).StandardLuminanceTables(0);
  return b;
}

// The code is the second byte of the marker, 0xC0 for SOF0 and 0xC1 for SOF1. As no scan follows,
// an accepted frame ends in the missing-SOS notice with exit code -1.
std::string WithFrame(const std::string& sof_body, int code = 0xC0) {
  return Start().Segment(code, sof_body).Eoi().bytes();
}

// P, Y, X, Nf and the components as (Ci, Hi << 4 | Vi, Tqi).
std::string SofBody(int precision, int height, int width,
                    const std::vector<std::vector<int>>& comps) {
  // Six fixed bytes and three per component, so one component makes 9. Nf always agrees with the
  // list; rows that need a short body cut the result, to 5 bytes to lose Nf or to 8 to lose the
  // last Tq.
  std::string body(1, static_cast<char>(precision));
  body += Word(height) + Word(width) + static_cast<char>(comps.size());
  for (const std::vector<int>& c : comps) {
    for (int byte : c) body += static_cast<char>(byte);
  }
  return body;
}

// The frame before the scan is valid, so the output of each such row begins with kGreySize.
std::string WithScan(const std::string& sos_body) {
  return GreyFrame().Segment(0xDA, sos_body).Eoi().bytes();
}

// Printed once a frame is accepted at level 1, the default here. In front of a fault message it
// shows that the fault came after the frame.
const std::string kGreySize = "画像サイズ = 8 X 8\n";

TEST_F(FrameHeaderTest, FrameHeaderFaults) {
  // Component 1 with 1x1 sampling and quantisation table 0.
  const std::vector<int> one = {1, 0x11, 0};
  // The body length is the length word less 2 in 16 bits without sign, so a word of 0 gives 65534.
  // Sizes are signed 16-bit numbers: 32768 turns into -32768 and is refused like 0. Sampling
  // factors are accepted up to 4, which is why the row with 0x44 gets as far as the table number.
  // A frame without components passes, and 192 and 208 in the last rows are 0xC0 and 0xD0.
  const std::vector<OutputCase> cases = {
      {"body of 4097", Start().SegmentWithLength(0xC0, 4099, "").bytes(),
       "SOFのパラメタ域が長すぎます(4097)。\n", 3},
      {"length word 0", Start().SegmentWithLength(0xC0, 0, "").bytes(),
       "SOFのパラメタ域が長すぎます(65534)。\n", 3},
      {"empty body", WithFrame(""), "SOFのパラメタ域が短すぎます(0)。\n", 3},
      {"body without Nf", WithFrame(SofBody(8, 8, 8, {}).substr(0, 5)),
       "SOFのパラメタ域が短すぎます(5)。\n", 3},
      {"last component byte missing", WithFrame(SofBody(8, 8, 8, {one}).substr(0, 8)),
       "SOFのパラメタ域が短すぎます(8)。\n", 3},
      {"SOF0 precision 12", WithFrame(SofBody(12, 8, 8, {one})), "データ精度の値(12)が異常です。\n",
       3},
      {"SOF1 precision 12", WithFrame(SofBody(12, 8, 8, {one}), 0xC1),
       "１２ビット精度は未サポートです。\n", 3},
      {"SOF1 precision 0", WithFrame(SofBody(0, 8, 8, {one}), 0xC1),
       "１２ビット精度は未サポートです。\n", 3},
      {"height 0 (left to DNL)", WithFrame(SofBody(8, 0, 8, {one})),
       "画像サイズ(8 X 0)が異常です。\n", 3},
      {"height 32768", WithFrame(SofBody(8, 32768, 8, {one})),
       "画像サイズ(8 X -32768)が異常です。\n", 3},
      {"width 0", WithFrame(SofBody(8, 8, 0, {one})), "画像サイズ(0 X 8)が異常です。\n", 3},
      {"five components", WithFrame(SofBody(8, 8, 8, {one, one, one, one, one})),
       "コンポーネントの数(5)が多すぎます。\n", 3},
      {"h 0 comes before v 0", WithFrame(SofBody(8, 8, 8, {one, {2, 0x00, 0}})),
       "水平方向のサンプリング比の値(0)が異常です。\n", 3},
      {"h 5", WithFrame(SofBody(8, 8, 8, {{1, 0x51, 0}})),
       "水平方向のサンプリング比の値(5)が異常です。\n", 3},
      {"v 0 comes before Tq 4", WithFrame(SofBody(8, 8, 8, {{1, 0x10, 4}})),
       "垂直方向のサンプリング比の値(0)が異常です。\n", 3},
      {"v 5", WithFrame(SofBody(8, 8, 8, {{1, 0x45, 0}})),
       "垂直方向のサンプリング比の値(5)が異常です。\n", 3},
      {"Tq 4", WithFrame(SofBody(8, 8, 8, {{1, 0x44, 4}})),
       "量子化テーブルＩＤの値(4)が異常です。\n", 3},
      {"no scan", WithFrame(SofBody(8, 8, 8, {one})),
       kGreySize + "いきなりデータが終わってしまいました。SOSがありません。\n", -1},
      {"no components, no scan", WithFrame(SofBody(8, 8, 8, {})),
       kGreySize + "いきなりデータが終わってしまいました。SOSがありません。\n", -1},
      {"a second frame", GreyFrame().Sof0(8, 8, {{1, 1, 1, 0}}).bytes(),
       kGreySize + "予期しないマーカー(192)が現れました。\n", 3},
      {"a restart marker", GreyFrame().Marker(0xD0).bytes(),
       kGreySize + "予期しないマーカー(208)が現れました。\n", 3},
  };
  ExpectFirstPasses(cases);
}

TEST_F(FrameHeaderTest, ScanHeaderFaults) {
  // A body is the count, two bytes per entry (component, then Td and Ta) and three closing bytes.
  // The strings need explicit lengths because of their zero bytes. Within an entry the DC table is
  // checked before the component: 0x22 on the unknown component 7 reports DC table 2. The frame
  // accepts quantisation table 2 although it was never loaded; only the scan that uses it is
  // refused.
  const std::vector<OutputCase> cases = {
      {"body of 4097", GreyFrame().SegmentWithLength(0xDA, 4099, "").bytes(),
       kGreySize + "SOSのパラメタ域が長すぎます(4097)。\n", 3},
      {"empty body", WithScan(""), kGreySize + "SOSのパラメタ域が短すぎます(0)。\n", 3},
      {"entry byte missing", WithScan("\x01\x01"), kGreySize + "SOSのパラメタ域が短すぎます(2)。\n",
       3},
      {"five entries", WithScan("\x05"), kGreySize + "スキャンの数(5)が多すぎます。\n", 3},
      {"no entries", WithScan(std::string("\x00\x00\x3F\x00", 4)),
       kGreySize + "スキャンの数(0)が異常です。\n", 3},
      {"entry byte 0x22", WithScan(std::string("\x01\x01\x22\x00\x3F\x00", 6)),
       kGreySize + "未定義のＤＣハフマンテーブル(2)を使用しています。\n", 3},
      {"DC table 1 not loaded", WithScan(std::string("\x01\x01\x10\x00\x3F\x00", 6)),
       kGreySize + "未定義のＤＣハフマンテーブル(1)を使用しています。\n", 3},
      {"AC table 1 not loaded", WithScan(std::string("\x01\x01\x01\x00\x3F\x00", 6)),
       kGreySize + "未定義のＡＣハフマンテーブル(1)を使用しています。\n", 3},
      {"AC table 15", WithScan(std::string("\x01\x01\x0F\x00\x3F\x00", 6)),
       kGreySize + "未定義のＡＣハフマンテーブル(15)を使用しています。\n", 3},
      {"tables come before the component", WithScan(std::string("\x01\x07\x22\x00\x3F\x00", 6)),
       kGreySize + "未定義のＤＣハフマンテーブル(2)を使用しています。\n", 3},
      {"component not in the frame", WithScan(std::string("\x01\x07\x00\x00\x3F\x00", 6)),
       kGreySize + "未定義の成分(7)がスキャンに現れました。\n", 3},
      {"quantisation table not loaded",
       Start().Sof0(8, 8, {{1, 1, 1, 2}}).Sos({{1, 0x00}}).Eoi().bytes(),
       kGreySize + "未定義の量子化テーブル(2)を使用しています。\n", 3},
      {"second entry is checked too", WithScan(std::string("\x02\x01\x00\x02\x00\x00\x3F\x00", 8)),
       kGreySize + "未定義の成分(2)がスキャンに現れました。\n", 3},
  };
  ExpectFirstPasses(cases);
}

// The frame lines at levels 2 and 3, the short form at 0 and 1.
TEST_F(FrameHeaderTest, FrameListingByLevel) {
  JpegBuilder b;
  // Height comes before width here, while the listing prints width first. No quantisation table is
  // loaded, which does no harm as long as no scan asks for one.
  b.Soi().Sof(0xC1, 8, 480, 640, {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}).Eoi();
  const std::string head =
      "SOI :\n"
      "SOF1: Extended sequential DCT\n"
      "    : 画像サイズ 640 X 480\n"
      "    : コンポーネント数 3\n";
  const std::string details =
      "    : ｺﾝﾎﾟｰﾈﾝﾄID = 1 , 量子化ﾃｰﾌﾞﾙID = 0 , sampling比 = (2,2)\n"
      "    : ｺﾝﾎﾟｰﾈﾝﾄID = 2 , 量子化ﾃｰﾌﾞﾙID = 1 , sampling比 = (1,1)\n"
      "    : ｺﾝﾎﾟｰﾈﾝﾄID = 3 , 量子化ﾃｰﾌﾞﾙID = 1 , sampling比 = (1,1)\n"
      "    : 最大サンプリング比 = (2,2)\n";
  const std::string no_scan = "いきなりデータが終わってしまいました。SOSがありません。\n";
  struct Case {
    int16_t level;
    std::string expected;
  };
  // Levels 0 and 1 share the short form, level 2 replaces it with the frame lines, and level 3
  // adds one line per component and the largest sampling factors.
  for (const Case& c : {Case{0, "画像サイズ = 640 X 480\n" + no_scan},
                        Case{1, "画像サイズ = 640 X 480\n" + no_scan}, Case{2, head + no_scan},
                        Case{3, head + details + no_scan}}) {
    ViewerRun run = FirstPass(b.bytes(), {.info_level = c.level});
    EXPECT_EQ(run.output, Sjis(c.expected)) << c.level;
    EXPECT_EQ(run.exit_code, -1);
  }
  // A reference to the shared record, filled by the level 3 run that ended the loop. The checks
  // after the second pass see the same record.
  const Frame& d = frame_;
  EXPECT_EQ(d.width, 640);
  EXPECT_EQ(d.height, 480);
  EXPECT_EQ(d.component_count, 3);
  EXPECT_EQ(d.max_h, 2);
  EXPECT_EQ(d.max_v, 2);
  EXPECT_EQ(d.components[1].component_id, 2);
  EXPECT_EQ(d.components[1].quant_selector, 1);

  // The second pass lists nothing of the frame and checks nothing: a frame
  // that the first pass would refuse goes by.
  JpegBuilder faulty;
  // Size 0, sampling 0 and table 9 would each be refused in a first pass. The level is still 3, so
  // the missing frame lines are due to the pass and not to the level.
  faulty.Soi().Sof0(0, 0, {{1, 0, 0, 9}}).Eoi();
  ViewerRun second = SecondPass(faulty.bytes());
  EXPECT_EQ(second.output, Sjis("SOI :\n" + no_scan));
  EXPECT_EQ(d.width, 640);
  EXPECT_EQ(d.components[0].h, 2);
}

// A colour file: the scan lines at level 3, then the interleaving line,
// which depends on whether the scan holds every component; the walk ends at
// the scan with Ns and the interleaving in the scan header.
TEST_F(FrameHeaderTest, ScanListingAndInterleaving) {
  // The tables come after the frame here, which is enough because they are needed only at the
  // scan. Both Huffman sets are loaded, so entries may use 0 or 1; all components share the one
  // quantisation table.
  auto colour = [](const std::vector<ScanEntry>& entries) {
    JpegBuilder b;
    b.Soi().Sof0(16, 16, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}});
    b.Dqt8(0, 1).StandardLuminanceTables(0).StandardLuminanceTables(1);
    return b.Sos(entries).Eoi().bytes();
  };
  struct Case {
    std::vector<ScanEntry> entries;
    std::string expected;
    bool interleaved;
  };
  // Three entries for three components are interleaved, one entry for three is not. The entry byte
  // 0x01 also shows the halves apart: DC table 0, AC table 1.
  const std::vector<Case> cases = {
      {{{1, 0x00}, {2, 0x11}, {3, 0x11}},
       "SOS : Baseline scan\n"
       "    : スキャン数 3\n"
       "    : ｺﾝﾎﾟｰﾈﾝﾄID = 1 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0\n"
       "    : ｺﾝﾎﾟｰﾈﾝﾄID = 2 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 1 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 1\n"
       "    : ｺﾝﾎﾟｰﾈﾝﾄID = 3 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 1 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 1\n"
       "    : Interleave\n",
       true},
      {{{2, 0x01}},
       "SOS : Baseline scan\n"
       "    : スキャン数 1\n"
       "    : ｺﾝﾎﾟｰﾈﾝﾄID = 2 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 1\n"
       "    : Non-interleave\n",
       false},
  };
  for (const Case& c : cases) {
    std::string file = colour(c.entries);
    ResetRecords({.info_level = 3});
    // FirstPass would return only the run, but the test needs the walk result as well, so it
    // resets and walks by itself.
    PassRun pass = WalkPass(file);
    EXPECT_EQ(pass.walk.end, WalkEnd::kScan);
    EXPECT_FALSE(pass.walk.fault);
    std::size_t scan = pass.run.output.find(Sjis("SOS : Baseline scan\n"));
    // Has to stop the test, since substr with npos would throw.
    ASSERT_NE(scan, std::string::npos);
    // Compared from the SOS line to the end, so the frame lines before it don't matter and nothing
    // may follow the scan lines.
    EXPECT_EQ(pass.run.output.substr(scan), Sjis(c.expected));
    EXPECT_EQ(scan_.entry_count, static_cast<int16_t>(c.entries.size()));
    EXPECT_EQ(scan_.interleaved, c.interleaved);
    ResetRecords({.info_level = 2});
    pass = WalkPass(file);
    scan = pass.run.output.find("SOS : Baseline scan\n");
    ASSERT_NE(scan, std::string::npos);
    EXPECT_EQ(pass.run.output.substr(scan), "SOS : Baseline scan\n");  // nothing of level 3
  }
}

// The second pass takes Ns again and decides the interleaving from it, with
// the first pass's frame; it lists nothing of the scan.
TEST_F(FrameHeaderTest, SecondPassTakesNsAgain) {
  JpegBuilder first;
  first.Soi().Dqt8(0, 1).StandardLuminanceTables(0);
  first.Sof0(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}});
  first.Sos({{1, 0x00}, {2, 0x00}});
  FirstPass(first.bytes(), {.info_level = 3});
  EXPECT_TRUE(scan_.interleaved);
  EXPECT_EQ(scan_.entry_count, 2);
  JpegBuilder second;
  // Component 9 and tables 7 exist nowhere, so a first pass would refuse this scan.
  second.Soi().Sof0(8, 8, {{1, 1, 1, 0}}).Sos({{9, 0x77}});
  PassRun pass;
  // Set by hand because SecondPass returns only the run and drops the walk result checked below.
  reader_.pass = Pass::kSecond;
  pass = WalkPass(second.bytes());
  EXPECT_EQ(pass.run.output, "SOI :\n");
  EXPECT_EQ(pass.walk.end, WalkEnd::kScan);
  // One entry against the two components kept from the first pass gives false. Had the
  // one-component frame of this file been taken over, 1 against 1 would have given true.
  EXPECT_FALSE(scan_.interleaved);
  EXPECT_EQ(scan_.entry_count, 1);
  EXPECT_EQ(scan_.entries[0].component_id, 1);  // the first pass's entries stay
  EXPECT_EQ(frame_.component_count, 2);
}

// Td is the high and Ta the low half of the entry byte; each entry refers
// to its frame component in the scan's own order.
TEST_F(FrameHeaderTest, ScanEntriesAreStoredInScanOrder) {
  JpegBuilder b;
  b.Soi().Dqt8(0, 1).Dqt8(1, 1).StandardLuminanceTables(0).StandardLuminanceTables(1);
  // The ids 10, 20 and 30 can't be mistaken for the indexes 0, 1 and 2.
  b.Sof0(8, 8, {{10, 1, 1, 0}, {20, 1, 1, 1}, {30, 1, 1, 1}});
  b.Sos({{30, 0x01}, {10, 0x10}, {20, 0x11}}).Eoi();
  FirstPass(b.bytes());
  const ScanComponent* s = scan_.entries;
  // Each row is component id, DC table, AC table and index in the frame. The entry {30, 0x01}
  // becomes 30, 0, 1 and 2, since 30 is the third component of the frame.
  const std::vector<std::vector<int>> expected = {{30, 0, 1, 2}, {10, 1, 0, 0}, {20, 1, 1, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((std::vector<int>{s[i].component_id, s[i].dc_selector, s[i].ac_selector,
                                s[i].component_index}),
              expected[i])
        << i;
  }
}

TEST(FindComponent, ReturnsTheFirstMatchAmongTheFrameComponents) {
  Frame d{};
  d.component_count = 3;
  // Four ids are stored but only three count: the 5 appears twice to show that the first one wins,
  // and the 9 lies just past the end.
  const int16_t ids[4] = {5, 7, 5, 9};
  for (int i = 0; i < 4; ++i) d.components[i].component_id = ids[i];
  EXPECT_EQ(FindComponent(d, 5), 0);
  EXPECT_EQ(FindComponent(d, 7), 1);
  EXPECT_EQ(FindComponent(d, 9), -1);  // beyond component_count
  EXPECT_EQ(FindComponent(d, 0), -1);
  // With no components nothing is found, though the ids are still in the array.
  d.component_count = 0;
  EXPECT_EQ(FindComponent(d, 5), -1);
}

}  // namespace
