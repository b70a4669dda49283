/*
 * Checks how APP0, APP9 and COM segments are read: what they print at each information level and
 * what a ZEPHA segment changes in the run settings. The test files hold segments between SOI and
 * EOI with no frame or scan, so a pass that refuses nothing ends with the no-image notice and
 * returns. Table rows go through ExpectFirstPasses, which starts each from fresh records and
 * compares the whole output, while the palette and mode tests look into run_settings_ after the
 * pass. The last test needs its first pass before its second, because the second works on the
 * records left behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stream_fixture.h"

namespace {

class AppSegmentsTest : public StreamFixture {};

// Only the bytes of the segments are taken over, so the argument must not bring its own SOI or
// EOI. An empty builder gives a file of just these two markers.
std::string Around(const JpegBuilder& segments) {
  return JpegBuilder().Soi().Raw(segments.bytes()).Eoi().bytes();
}

// Kept in UTF-8 like the other expected texts; a test that compares output directly has to pass it
// through Sjis first.
const std::string kNoImage = "画像のないデータです。\n";

TEST_F(AppSegmentsTest, App0ListingByLevel) {
  // The explicit length keeps the zero byte and what follows; without it the string would end
  // after JFXX.
  std::string jfxx = Around(JpegBuilder().Segment(0xE0, std::string("JFXX\0\x10", 6)));
  // The length word counts its own two bytes, so 40000 announces a body of 39998: 7 bytes of
  // header and 39991 of filling. The word is above 32767 and must not be taken as negative.
  std::string long_jfif = Around(JpegBuilder().SegmentWithLength(
      0xE0, 40000, std::string("JFIF\0\x01\x01", 7) + std::string(39991, '\xFF')));
  ExpectFirstPasses({
      {"JFIF 1.02",
       Around(JpegBuilder().App0Jfif(1, 2)),
       "SOI :\nAPP0: length=14\n    : JFIF Version 1.2\n" + kNoImage,
       -1,
       {.info_level = 3}},
      {"JFXX",
       jfxx,
       "SOI :\nAPP0: length=6\n    : 未知の形式です。JFIFではありません。\n" + kNoImage,
       -1,
       {.info_level = 3}},
      {"a long APP0 is accepted",
       long_jfif,
       "SOI :\nAPP0: length=39998\n    : JFIF Version 1.1\n" + kNoImage,
       -1,
       {.info_level = 3}},
      {"level 2",
       Around(JpegBuilder().App0Jfif()),
       "SOI :\nAPP0: length=14\n" + kNoImage,
       -1,
       {.info_level = 2}},
      {"level 1", Around(JpegBuilder().App0Jfif()), kNoImage, -1, {.info_level = 1}},
  });
}

struct ZephaCase {
  int code;
  std::string listed;      // the notice at level 2 or more
  std::string short_form;  // at levels 0 and 1
};

TEST_F(AppSegmentsTest, ZephaNoticesInTheirTwoForms) {
  const std::vector<ZephaCase> cases = {
      {0, "    : テキスト\n", "ＺＥＰＨＡ = テキスト\n"},
      {4, "    : １６色減色パレット情報があります。\n",
       "ＺＥＰＨＡ = １６色減色パレット情報があります。\n"},
      {8, "    : ２５６色減色パレット情報があります。\n",
       "ＺＥＰＨＡ = ２５６色減色パレット情報があります。\n"},
      {128, "    : 色空間情報があります。\n", "ＺＥＰＨＡ = 色空間情報があります。\n"},
      {132, "    : １６色への減色が禁止されています。モノクロで表示します。\n",
       "ＺＥＰＨＡ = １６色への減色が禁止されています。モノクロで表示します。\n"},
      {136, "    : ２５６色への減色が禁止されています。モノクロで表示します。\n",
       "ＺＥＰＨＡ = ２５６色への減色が禁止されています。モノクロで表示します。\n"},
      // No line feed: the next output goes on on the same line.
      {1, "    : 未知のZEPHA codeです。", "    : 未知のZEPHA codeです。"},
      {255, "    : 未知のZEPHA codeです。", "    : 未知のZEPHA codeです。"},
  };
  // Every code runs at all four levels. Levels 0 and 1 must print the same, and level 3 adds the
  // code line before the notice and the palette after it.
  for (const ZephaCase& c : cases) {
    // A text of code 0 ends at its zero byte; 48 palette bytes for code 4.
    std::string payload =
        c.code == 0 ? Sjis("テキスト") + std::string("\0rest", 5) : std::string(48, '\x11');
    std::string file = Around(JpegBuilder().Zepha(c.code, payload));
    // The 7 stands for the five letters, their zero byte and the code byte. A palette of 48 bytes
    // gives 55; the text of code 0 gives 7 + 8 + 5 = 20, as its four characters take two bytes
    // each in Shift JIS.
    std::string length = "APP9: length=" + std::to_string(7 + payload.size()) + "\n";
    std::string code_line = "    : ZEPHA code = " + std::to_string(c.code) + "\n";
    std::string palette_lines;
    if (c.code == 4) {
      for (int i = 0; i < 16; ++i) {
        // Offsets are padded to two places, which concerns only 0, 3, 6 and 9, hence i < 4. The
        // payload byte 0x11 is listed as 17.
        palette_lines +=
            "    : " + std::string(i < 4 ? " " : "") + std::to_string(3 * i) + " = (17,17,17)\n";
      }
    }
    ExpectFirstPasses({
        {"level 0", file, c.short_form + kNoImage, -1, {.info_level = 0}},
        {"level 1", file, c.short_form + kNoImage, -1, {.info_level = 1}},
        {"level 2", file, "SOI :\n" + length + c.listed + kNoImage, -1, {.info_level = 2}},
        {"level 3",
         file,
         "SOI :\n" + length + code_line + c.listed + palette_lines + kNoImage,
         -1,
         {.info_level = 3}},
    });
  }
}

TEST_F(AppSegmentsTest, ZephaCodesSetPaletteAndMode) {
  struct Effect {
    int code;
    bool palette_present;
    int16_t output_mode;
  };
  // Each pass starts in mode 2, so a fall to 1 must come from the segment. Codes 132 and 136
  // settle the palette without copying the payload into it.
  for (Effect e :
       {Effect{0, false, 2}, Effect{4, true, 2}, Effect{8, false, 2}, Effect{128, false, 2},
        Effect{132, true, 1}, Effect{136, true, 1}, Effect{1, false, 2}}) {
    FirstPass(Around(JpegBuilder().Zepha(e.code, std::string(48, '\x22'))), {.output_mode = 2});
    EXPECT_EQ(run_settings_.palette_settled, e.palette_present) << e.code;
    EXPECT_EQ(run_settings_.output_mode, e.output_mode) << e.code;
    EXPECT_EQ(options_.output_mode, 2) << e.code;  // the options stay as typed
    uint8_t expected_gun = e.code == 4 ? 0x22 : 0;
    // This is the last of the 48 palette bytes, so it shows that the copy for code 4 reached the
    // end.
    EXPECT_EQ(run_settings_.palette.entries[15][2], expected_gun) << e.code;
  }
}

// Entry i of the segment becomes palette entry i; the listing names each by
// its byte offset 3i.
TEST_F(AppSegmentsTest, ZephaPaletteIsCopiedAndListedByByteOffset) {
  std::string palette;
  for (int i = 0; i < 16; ++i) palette += {static_cast<char>(i), 0, static_cast<char>(15 - i)};
  // Bytes 3 to 5 are entry 1, which becomes (255, 0, 0). The value 255 would show up as negative
  // if the bytes were read as signed.
  palette[3] = '\xFF';
  palette[5] = 0;
  ViewerRun run = FirstPass(Around(JpegBuilder().Zepha(4, palette)), {.info_level = 3});
  for (const char* line : {"    :  0 = ( 0, 0,15)\n", "    :  3 = (255, 0, 0)\n",
                           "    :  6 = ( 2, 0,13)\n", "    : 45 = (15, 0, 0)\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line;
  }
  const AnalogPalette& p = run_settings_.palette;
  EXPECT_EQ(p.entries[1][0], 255);
  EXPECT_EQ(p.entries[1][2], 0);
  EXPECT_EQ(p.entries[14][0], 14);
  EXPECT_EQ(p.entries[14][2], 1);
}

// A palette segment shorter than 55 bytes gives 0 for the missing bytes,
// whatever an earlier segment left in the segment body.
TEST_F(AppSegmentsTest, ShortZephaPaletteTakesMissingBytesAsZero) {
  JpegBuilder b;
  // The comment fills the body with 0x55 first, so bytes left over from it would show in the
  // palette.
  b.Com(std::string(100, '\x55')).Zepha(4, "\x0A\x14\x1E");
  ResetRecords({});
  // The 0x77 filling proves that the zeros are written by the pass. WalkPass is called directly
  // because FirstPass would reset the records and wipe the filling.
  std::memset(run_settings_.palette.entries, 0x77, sizeof run_settings_.palette.entries);
  PassRun pass = WalkPass(Around(b));
  EXPECT_EQ(pass.run.exit_code, -1);
  const AnalogPalette& p = run_settings_.palette;
  EXPECT_EQ(p.entries[0][0], 10);
  EXPECT_EQ(p.entries[0][2], 30);
  for (int i = 3; i < 48; ++i) EXPECT_EQ(p.entries[i / 3][i % 3], 0) << i;
  EXPECT_TRUE(run_settings_.palette_settled);
}

TEST_F(AppSegmentsTest, OtherApp9Segments) {
  // In the row with the five letters alone the missing code byte is taken as 0 too, which gives
  // the text notice with an empty text.
  ExpectFirstPasses({
      {"another identifier",
       Around(JpegBuilder().Segment(0xE9, std::string("ZEPHB\0\x04", 7))),
       "SOI :\nAPP9: length=7\n    : 未知の形式です。ZEPHAフォーマットではありません。\n" +
           kNoImage,
       -1,
       {.info_level = 3}},
      {"another identifier at level 2",
       Around(JpegBuilder().Segment(0xE9, std::string("ZEPHB\0\x04", 7))),
       "SOI :\nAPP9: length=7\n" + kNoImage,
       -1,
       {.info_level = 2}},
      {"the five letters alone: the end of the body counts as the zero",
       Around(JpegBuilder().Segment(0xE9, "ZEPHA")), "ＺＥＰＨＡ = \n" + kNoImage, -1},
      {"empty body", Around(JpegBuilder().Segment(0xE9, "")), kNoImage, -1},
      {"body of 4097", Around(JpegBuilder().SegmentWithLength(0xE9, 4099, "")),
       "パラメタ域が長すぎます(4097)。\n", 3},
  });
}

TEST_F(AppSegmentsTest, CommentText) {
  std::string sjis_text = Sjis("日本語のコメント");
  std::string long_text(5000, 'a');
  // Indexes 4094 and 4095 mark the cut: b is the last character printed and c the first one
  // dropped.
  long_text[4094] = 'b';
  long_text[4095] = 'c';
  std::string printed_long = std::string(4094, 'a') + "b";
  // The literal with \x1A is split in two because d, e and f are hex digits and would otherwise
  // become part of the escape. A comment of 4096 bytes is printed whole, while one of 5000 is cut
  // to 4095.
  ExpectFirstPasses({
      {"level 2",
       Around(JpegBuilder().Com("hello")),
       "SOI :\nCOM : length=5\n    : hello\n" + kNoImage,
       -1,
       {.info_level = 2}},
      {"level 1", Around(JpegBuilder().Com("hello")), "コメント域 = hello\n" + kNoImage, -1},
      {"level 0",
       Around(JpegBuilder().Com("hello")),
       "コメント域 = hello\n" + kNoImage,
       -1,
       {.info_level = 0}},
      {"0x1A ends the text",
       Around(JpegBuilder().Com("abc\x1A"
                                "def")),
       "コメント域 = abc\n" + kNoImage, -1},
      {"a zero byte ends it too", Around(JpegBuilder().Com(std::string("ab\0cd", 5))),
       "コメント域 = ab\n" + kNoImage, -1},
      {"5000 bytes: the first 4095 are printed",
       Around(JpegBuilder().Com(long_text)),
       "SOI :\nCOM : length=5000\n    : " + printed_long + "\n" + kNoImage,
       -1,
       {.info_level = 2}},
      {"4096 bytes are printed whole", Around(JpegBuilder().Com(std::string(4096, 'z'))),
       "コメント域 = " + std::string(4096, 'z') + "\n" + kNoImage, -1},
      {"empty comment", Around(JpegBuilder().Com("")), "コメント域 = \n" + kNoImage, -1},
  });
  ViewerRun run = FirstPass(Around(JpegBuilder().Com(sjis_text)));
  EXPECT_EQ(run.output, Sjis("コメント域 = 日本語のコメント\n" + kNoImage));  // printed unchanged
}

// In the second pass the segments are read again and do nothing else.
TEST_F(AppSegmentsTest, SecondPassOnlyReadsThem) {
  JpegBuilder b;
  b.App0Jfif().Com("note").Zepha(132, "").Zepha(4, std::string(48, '\x33')).Zepha(0, "text");
  // Level 3 stays in force for the second pass, so its silence about the segments is not due to a
  // low level.
  FirstPass(Around(JpegBuilder()), {.info_level = 3, .output_mode = 0});
  ViewerRun run = SecondPass(Around(b));
  EXPECT_EQ(run.output, Sjis("SOI :\n" + kNoImage));
  // In a first pass code 132 would have set mode 1 and code 4 would have put 0x33 into the
  // palette. The palette_settled flag can't serve as a check, since SecondPass sets it itself.
  EXPECT_EQ(run_settings_.output_mode, 0);
  EXPECT_EQ(run_settings_.palette.entries[0][0], 0);
}

}  // namespace
