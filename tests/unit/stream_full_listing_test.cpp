// The whole listing at -i3 of a file holding every kind of segment the viewer
// reads: each line of the marker, table and application-segment listings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness.h"
#include "jpeg_builder.h"
#include "messages.h"

namespace {

// Callers may leave out numbers: printf evaluates and ignores arguments that the format has no
// place for, so "%4d" uses a alone.
std::string Format(const char* format, int a, int b = 0, int c = 0, int d = 0) {
  char line[128];
  std::snprintf(line, sizeof line, format, a, b, c, d);
  return line;
}

TEST(FullListing, EverySegmentIsListedAtLevelThree) {
  std::string palette;
  // Bytes 0, 5, 10 up to 235, all different, so a colour taken from the wrong offset would show in
  // the listing.
  for (int i = 0; i < 48; ++i) palette += static_cast<char>(5 * i);
  std::vector<int> quant(64);
  for (int i = 0; i < 64; ++i) quant[i] = i + 1;
  JpegBuilder file;
  file.Soi().App0Jfif(1, 2).Com("hello").Zepha(4, palette).Dqt8(0, quant).Dri(4);
  file.StandardLuminanceTables(0).Sof0(8, 8, {{1, 1, 1, 0}}).Sos({{1, 0x00}});
  // 0x2B is 00 1010 11 in bits: 00 for DC category 0, 1010 for EOB, and two ones of padding.
  file.Bytes({0x2B}).Eoi();  // one block: DC category 0, then EOB, padded with ones
  TempDir dir;
  WriteFileBytes(dir.File("all.segments.jpg"), file.bytes());

  ViewerRun run = RunViewerInProcess({"-i3", dir.File("all.segments.jpg")}, "\x1b");
  ASSERT_EQ(run.exit_code, 0);

  // Lengths leave out the two bytes of the length word, so hello gives 5.
  std::string expected = std::string(msg::kBanner) + Sjis("ファイル名 = ") +
                         dir.File("all.segments.jpg") + "\n" + "SOI :\n" +
                         "APP0: length=14\n    : JFIF Version 1.2\n" +
                         "COM : length=5\n    : hello\n" + "APP9: length=55\n" +
                         "    : ZEPHA code = 4\n" + Sjis("    : １６色減色パレット情報があります。\n");
  for (int i = 0; i < 16; ++i) {
    // Three bytes make an entry, numbered by its first byte: i = 15 gives 45 = (225,230,235), as
    // %2d pads but never cuts.
    expected += Format("    : %2d = (%2d,%2d,%2d)\n", 3 * i, 15 * i, 15 * i + 5, 15 * i + 10);
  }
  expected += "DQT : length=65\n    : ID = 0 , Prec = 8bits\n";
  for (int row = 0; row < 8; ++row) {
    expected += "    : ";
    for (int column = 0; column < 8; ++column) expected += Format("%4d", 8 * row + column + 1);
    expected += "\n";
  }
  expected += "DRI : length=2\n    : interval = 4\n";
  // 29 is 1 ID byte + 16 counts + 12 symbols; 179 on the next line is 1 + 16 + 162. The ID is in
  // hexadecimal, so the table byte 0x10 shows as 10.
  expected += "DHT : length=29\n    : ID = 0\n    : bits = 0 1 5 1 1 1 1 1 1 0 0 0 0 0 0 0\n";
  expected += "DHT : length=179\n    : ID = 10\n    : bits = 0 2 1 3 3 2 4 3 5 5 4 4 0 0 1 125\n";
  expected += "SOF0: Baseline DCT\n" + Sjis("    : 画像サイズ 8 X 8\n") +
              Sjis("    : コンポーネント数 1\n") +
              Sjis("    : ｺﾝﾎﾟｰﾈﾝﾄID = 1 , 量子化ﾃｰﾌﾞﾙID = 0 , sampling比 = (1,1)\n") +
              Sjis("    : 最大サンプリング比 = (1,1)\n");
  expected += "SOS : Baseline scan\n" + Sjis("    : スキャン数 1\n") +
              Sjis("    : ｺﾝﾎﾟｰﾈﾝﾄID = 1 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0\n") +
              "    : Non-interleave\n";
  expected += "EOI :\n\a";
  EXPECT_EQ(run.output, expected);
}

}  // namespace
