#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/platform_control.h"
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
  EXPECT_EQ(program.decoder.component_count, 0);
}

// Every fatal end in the JPEG data gives the text screen back before the
// exit; the notices that end a pass normally leave the console as it was.
TEST_F(MarkerWalkTest, FatalEndsRestoreTheTextScreen) {
  struct Case {
    const char* what;
    std::string file;
    bool fail_read;
    int exit_code;
  };
  const std::string soi = Bytes({0xFF, 0xD8});
  const std::vector<Case> cases = {
      {"end of file", soi, false, 3},
      {"read error", soi, true, 3},
      {"unknown marker", soi + Bytes({0xFF, 0x01}), false, 3},
      {"frame not found", soi + Bytes({0xFF, 0xC9}), false, 3},
      {"bad frame", JpegBuilder().Soi().Sof0(0, 8, {{1, 1, 1, 0}}).bytes(), false, 3},
      {"bad scan", GreyFrame().Sos({{1, 0x22}}).bytes(), false, 3},
      {"bad DHT", JpegBuilder().Soi().Dht(0x02, kStandardDcCounts, kStandardDcSymbols).bytes(),
       false, 3},
      {"long APP9", JpegBuilder().Soi().SegmentWithLength(0xE9, 5000, "").bytes(), false, 3},
      {"no image", soi + Bytes({0xFF, 0xD9}), false, -1},
      {"no scan", GreyFrame().Eoi().bytes(), false, -1},
  };
  for (const Case& c : cases) {
    ResetProgram({});
    ViewerRun run = RunOnFile(c.file, [&] {
      TheScreen().console_mode = 5;
      if (c.fail_read) FailFileReadAfter(0);
      DecodeFile();
    });
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(TheScreen().console_mode, c.exit_code == 3 ? 0 : 5) << c.what;
  }
}

}  // namespace
