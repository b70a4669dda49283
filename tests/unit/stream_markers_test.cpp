#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform_control.h"
#include "stream/read_buffer.h"
#include "stream_fixture.h"

namespace {

class MarkerWalkTest : public StreamFixture {};

std::string Bytes(std::initializer_list<int> bytes) {
  JpegBuilder b;
  b.Bytes(bytes);
  return b.bytes();
}

const char kTruncated[] = "ＪＰＥＧファイルが途中で終りました。\n";
const char kNoImage[] = "画像のないデータです。\n";

TEST_F(MarkerWalkTest, StartOfImageSearch) {
  const std::vector<OutputCase> cases = {
      {"bytes before SOI are passed over", "junk\xFF\x00\xFF" + Bytes({0xD8, 0xFF, 0xD9}), kNoImage,
       -1},
      {"FF FF D8 is not a start of image", Bytes({0xFF, 0xFF, 0xD8, 0xFF, 0xD9}), kTruncated, 3},
      {"FF FF FF D8 is one", Bytes({0xFF, 0xFF, 0xFF, 0xD8, 0xFF, 0xD9}), kNoImage, -1},
      {"no SOI at all", Bytes({0x00, 0xFF, 0xD9, 0xD8}), kTruncated, 3},
      {"empty file", "", kTruncated, 3},
      {"SOI and nothing after it", Bytes({0xFF, 0xD8}), kTruncated, 3},
      {"bytes before the first marker after SOI are passed over",
       Bytes({0xFF, 0xD8, 0x00, 0x12, 0xFF, 0xD9}), kNoImage, -1},
  };
  ExpectFirstPasses(cases);
}

// The first marker that the walk returns must begin a frame or end the image.
TEST_F(MarkerWalkTest, FirstMarkerThatIsNoSupportedFrame) {
  struct Case {
    int code;
    std::string expected;
  };
  std::vector<Case> cases;
  for (int code : {0xC2, 0xC3, 0xC5, 0xC6, 0xC7}) {
    cases.push_back(
        {code, "未サポートのｊｐｅｇフォーマット(" + std::to_string(code) + ")です。\n"});
  }
  for (int code : {0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF, 0xD0, 0xD7, 0xD8, 0xDA}) {
    cases.push_back({code, "フレームが見つかりません(" + std::to_string(code) + ")。\n"});
  }
  for (const Case& c : cases) {
    ViewerRun run = FirstPass(Bytes({0xFF, 0xD8, 0xFF, c.code}));
    EXPECT_EQ(run.output, Sjis(c.expected)) << c.code;
    EXPECT_EQ(run.exit_code, 3) << c.code;
  }
}

TEST_F(MarkerWalkTest, ProgressiveAndArithmeticFramesAreRefused) {
  std::string progressive = Sjis("未サポートのｊｐｅｇフォーマット(194)です。\n");
  std::string arithmetic = Sjis("フレームが見つかりません(201)。\n");
  JpegBuilder p;
  p.Soi().Dqt8(0, 1).Sof(0xC2, 8, 8, 8, {{1, 1, 1, 0}}).Eoi();
  JpegBuilder a;
  a.Soi().Dqt8(0, 1).Sof(0xC9, 8, 8, 8, {{1, 1, 1, 0}}).Eoi();
  EXPECT_EQ(FirstPass(p.bytes()).output, progressive);
  EXPECT_EQ(FirstPass(a.bytes()).output, arithmetic);
}

// Codes that the marker table refuses, wherever the walk meets them; a fill
// byte in front of a marker is refused as marker FF.
TEST_F(MarkerWalkTest, UninterpretableMarkers) {
  for (int code : {0x00, 0x01, 0xBF, 0xC8, 0xCC, 0xDE, 0xDF, 0xF0, 0xFD, 0xFF}) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", code);
    std::string expected = Sjis(std::string("解釈できないマーカー(") + hex + ")が現れました。\n");
    ViewerRun run = FirstPass(Bytes({0xFF, 0xD8, 0xFF, code, 0xC4, 0x00, 0x02}));
    EXPECT_EQ(run.output, expected) << code;
    EXPECT_EQ(run.exit_code, 3) << code;
  }
}

TEST_F(MarkerWalkTest, SegmentsBeforeTheFrameArePassedOver) {
  JpegBuilder b;
  b.Soi().App0Jfif().Com("note").Zepha(8, "").Dri(4).Dqt8(0, 1).StandardLuminanceTables(0);
  b.Segment(0xDC, Word(8));  // DNL
  for (int app = 0xE1; app <= 0xEF; ++app) {
    if (app != 0xE9) b.Segment(app, std::string(3, static_cast<char>(0xFF)));
  }
  b.SegmentWithLength(0xEE, 40000, std::string(39998, static_cast<char>(0xD9))).Eoi();
  ViewerRun run = FirstPass(b.bytes(), {.info_level = 0});
  EXPECT_EQ(run.output,
            Sjis("コメント域 = note\nＺＥＰＨＡ = ２５６色減色パレット情報があります。\n") +
                Sjis(kNoImage));
  EXPECT_EQ(run.exit_code, -1);
}

// At level 2 SOI and EOI are listed in both passes; the EOI line needs bytes
// left in the buffer after the frame's marker.
TEST_F(MarkerWalkTest, StartAndEndOfImageLines) {
  std::string eoi_only = Bytes({0xFF, 0xD8, 0xFF, 0xD9});
  std::string eoi_twice = Bytes({0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xD9});
  std::string no_image = Sjis("SOI :\n") + Sjis(kNoImage);
  for (int pass = 1; pass <= 2; ++pass) {
    ViewerRun run = pass == 1 ? FirstPass(eoi_only, {.info_level = 2}) : SecondPass(eoi_only);
    EXPECT_EQ(run.output, no_image) << pass;
    EXPECT_EQ(run.exit_code, -1);
    run = pass == 1 ? FirstPass(eoi_twice, {.info_level = 2}) : SecondPass(eoi_twice);
    EXPECT_EQ(run.output, no_image + "EOI :\n") << pass;
  }
  EXPECT_EQ(FirstPass(eoi_twice, {.info_level = 1}).output, Sjis(kNoImage));
}

// After the first marker's work, the next marker is looked at for EOI only:
// a frame behind it is not read.
TEST_F(MarkerWalkTest, WhatFollowsIsLookedAtForEoiOnly) {
  JpegBuilder b;
  b.Soi().Eoi().Sof0(8, 8, {{1, 9, 9, 9}}).Eoi();
  ViewerRun run = FirstPass(b.bytes(), {.info_level = 3});
  EXPECT_EQ(run.output, Sjis("SOI :\n") + Sjis(kNoImage));
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(frame_.component_count, 0);
}

// The walk ends at the scan header, with the entropy-coded data next; after
// the scan FinishPass reads on for EOI (the segments on the way included).
TEST_F(MarkerWalkTest, WalkEndsAtTheScanAndFinishPassLooksForEoi) {
  std::string file = GreyFrame().Sos({{1, 0x00}}).Bytes({0x2B}).Com("after").Eoi().bytes();
  ResetRecords({.info_level = 2});
  uint8_t next_byte = 0;
  Status finish;
  ViewerRun run = RunOnFile(file, [&]() -> Status {
    WalkResult walk = ReadHeadersToScan(reader_);
    EXPECT_EQ(walk.end, WalkEnd::kScan);
    if (walk.fault) return walk.fault;
    next_byte = ReadByte(input_.buffer);
    finish = FinishPass(reader_);
    return finish;
  });
  EXPECT_EQ(next_byte, 0x2B);
  EXPECT_FALSE(finish);
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(scan_.entry_count, 1);
  EXPECT_FALSE(scan_.interleaved);
  const std::string headers =
      "SOI :\nDQT : length=65\nDHT : length=29\nDHT : length=179\nSOF0: Baseline DCT\n"
      "    : 画像サイズ 8 X 8\n    : コンポーネント数 1\nSOS : Baseline scan\n";
  EXPECT_EQ(run.output, Sjis(headers + "COM : length=5\n    : after\nEOI :\n"));
}

// Every fault in the JPEG data is a value asking for the text screen back;
// the notices that end a pass normally are no fault. Nothing is printed
// after the fault but its message.
TEST_F(MarkerWalkTest, FaultsAreValuesThatRestoreTheTextScreen) {
  struct Case {
    const char* what;
    std::string file;
    bool fail_read;
    int exit_code;
    WalkEnd end;  // when there is no fault
  };
  const std::string soi = Bytes({0xFF, 0xD8});
  const std::vector<Case> cases = {
      {"end of file", soi, false, 3, WalkEnd::kScan},
      {"read error", soi, true, 3, WalkEnd::kScan},
      {"unknown marker", soi + Bytes({0xFF, 0x01}), false, 3, WalkEnd::kScan},
      {"frame not found", soi + Bytes({0xFF, 0xC9}), false, 3, WalkEnd::kScan},
      {"bad frame", JpegBuilder().Soi().Sof0(0, 8, {{1, 1, 1, 0}}).bytes(), false, 3,
       WalkEnd::kScan},
      {"bad scan", GreyFrame().Sos({{1, 0x22}}).bytes(), false, 3, WalkEnd::kScan},
      {"bad DHT", JpegBuilder().Soi().Dht(0x02, kStandardDcCounts, kStandardDcSymbols).bytes(),
       false, 3, WalkEnd::kScan},
      {"long APP9", JpegBuilder().Soi().SegmentWithLength(0xE9, 5000, "").bytes(), false, 3,
       WalkEnd::kScan},
      {"no image", soi + Bytes({0xFF, 0xD9}), false, -1, WalkEnd::kNoImage},
      {"no scan", GreyFrame().Eoi().bytes(), false, -1, WalkEnd::kNoScan},
      {"scan", GreyFrame().Sos({{1, 0x00}}).bytes(), false, -1, WalkEnd::kScan},
  };
  for (const Case& c : cases) {
    ResetRecords({});
    WalkResult walk{};
    ViewerRun run = RunOnFile(c.file, [&]() -> Status {
      if (c.fail_read) FailFileReadAfter(0);
      walk = ReadHeadersToScan(reader_);
      return walk.fault;
    });
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(walk.fault.has_value(), c.exit_code == 3) << c.what;
    if (walk.fault) {
      EXPECT_TRUE(walk.fault->restores_text_screen) << c.what;
      // Only the read buffer's own faults are kept in the input.
      EXPECT_EQ(input_.buffer.fault.has_value(), c.fail_read || c.file == soi) << c.what;
    } else {
      EXPECT_EQ(walk.end, c.end) << c.what;
    }
  }
}

// A file cut off anywhere: the walk returns the input's fault, and the
// output is the listing of the segments wholly before the cut, then the one
// message: nothing of the segment that was cut.
TEST_F(MarkerWalkTest, CutOffFilesListOnlyWholeSegmentsBeforeTheMessage) {
  const std::vector<std::string> pieces = {
      JpegBuilder().Soi().bytes(),
      JpegBuilder().App0Jfif().bytes(),
      JpegBuilder().Com("note").bytes(),
      JpegBuilder().Zepha(4, std::string(48, '\x11')).bytes(),
      JpegBuilder().Dri(4).bytes(),
      JpegBuilder().Dqt8(0, 1).bytes(),
      JpegBuilder().Dht(0x00, kStandardDcCounts, kStandardDcSymbols).bytes(),
      JpegBuilder().Dht(0x10, kStandardAcCounts, kStandardAcSymbols).bytes(),
      JpegBuilder().Sof0(8, 8, {{1, 1, 1, 0}}).bytes(),
      JpegBuilder().Sos({{1, 0x00}}).bytes(),
  };
  const std::string truncated = Sjis("ＪＰＥＧファイルが途中で終りました。\n");
  std::string file;
  for (const std::string& piece : pieces) {
    // What the segments before this one list (the walk of them alone is cut
    // off right after them).
    ResetRecords({.info_level = 3});
    PassRun whole_before = WalkPass(file);
    ASSERT_EQ(whole_before.run.exit_code, 3);
    const std::string listed = whole_before.run.output;
    ASSERT_GE(listed.size(), truncated.size());
    EXPECT_EQ(listed.substr(listed.size() - truncated.size()), truncated);
    for (std::size_t cut = 1; cut < piece.size(); ++cut) {
      ResetRecords({.info_level = 3});
      PassRun pass = WalkPass(file + piece.substr(0, cut));
      EXPECT_TRUE(pass.walk.fault) << file.size() + cut;
      EXPECT_EQ(pass.run.exit_code, 3) << file.size() + cut;
      EXPECT_EQ(pass.run.output, listed) << file.size() + cut;
    }
    file += piece;
  }
  ResetRecords({.info_level = 3});
  PassRun pass = WalkPass(file);
  EXPECT_FALSE(pass.walk.fault);
  EXPECT_EQ(pass.walk.end, WalkEnd::kScan);
}

}  // namespace
