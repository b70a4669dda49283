// Whole runs of the real binary on cjpeg-made files: what each run prints,
// how it ends and what it leaves on the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "blackbox_support.h"
#include "cjpeg.h"
#include "jpeg_builder.h"
#include "messages.h"

namespace {

// The listing prints this line once for each pass over the file, so counting it tells a
// single-pass run (1) from one that prescans for a palette first (2).
const std::string kSoiLine = "SOI :\n";
std::string PrescanNotice() { return Sjis("パレット情報がありませんので、画像をプレスキャンします。\n"); }
std::string OptimizeNotice() { return Sjis("アナログパレットを最適化します。\n"); }

// The file with `segment` placed right after its SOI marker.
std::string InsertAfterSoi(const std::string& jpeg, const std::string& segment) {
  // The marker takes two bytes, so the segment goes in at offset 2. The input must have at least
  // those two bytes, or substr throws.
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// The builder gets no Soi call, so the result is a bare segment ready for InsertAfterSoi.
std::string ZephaSegment(int code, const std::string& payload) {
  JpegBuilder b;
  b.Zepha(code, payload);
  return b.bytes();
}

// A palette whose entry i is (17 i, 255 - 17 i, 8 x 17 + i).
std::string TestPalette() {
  // Entry 3, for example, is (51, 204, 139), whose upper four bits are the levels 3, 12 and 8. Red
  // runs up and green runs down through all 16 levels, so swapped entries or channels show up.
  std::string palette;
  for (int i = 0; i < 16; ++i) {
    palette += static_cast<char>(17 * i);
    palette += static_cast<char>(255 - 17 * i);
    palette += static_cast<char>(136 + i);
  }
  return palette;
}

// Each test gets its own fixture object, and with it a new directory and freshly made files, so
// palette files written by one test cannot reach another.
class ViewerGolden : public testing::Test {
 protected:
  void SetUp() override {
    colour_ = Cjpeg(SyntheticPhoto(160, 120, 3, 7), {"-quality", "80", "-sample", "2x2"});
    grey_ = Cjpeg(SyntheticPhoto(100, 60, 1, 3), {"-quality", "80"});
  }
  // Returns the full path, which the tests hand to the viewer; writing the same name again
  // replaces the file.
  std::string Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir_.File(name), bytes);
    return dir_.File(name);
  }
  TempDir dir_;
  std::string colour_;
  std::string grey_;
};

bool IsGreyRamp(const ScreenPng& screen) {
  // Checked first because the loop reads 48 palette values, which a shorter palette would not
  // have.
  if (screen.palette_entries() != 16) return false;
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) {
      // Entry i must be (17 i, 17 i, 17 i): multiplying by 17 spreads the levels 0 to 15 over 0 to
      // 255.
      if (screen.palette[3 * i + c] != 17 * i) return false;
    }
  }
  return true;
}

// The columns of line y that hold a nonzero index: the picture's extent.
std::pair<int, int> DrawnColumns(const ScreenPng& screen, int y) {
  // A line with no nonzero index gives {-1, -1}. Picture pixels that happen to have index 0 at the
  // edges are not seen, so the result can be narrower than the picture.
  int first = -1;
  int last = -1;
  for (int x = 0; x < screen.width; ++x) {
    if (screen.at(x, y) != 0) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return {first, last};
}

TEST_F(ViewerGolden, GreyscaleFileIsReadOnceInEveryMode) {
  std::string file = Write("gray.q80.jpg", grey_);
  for (const char* mode : {"-m0", "-m1", "-m2", "-m3", "-m4", "-m8"}) {
    BlackBoxRun run = RunMiruka(dir_, {mode, "-i2", file});
    EXPECT_EQ(run.exit_code, 0) << mode;
    EXPECT_EQ(CountOf(run.output, kSoiLine), 1) << mode;
    EXPECT_EQ(CountOf(run.output, PrescanNotice()), 0) << mode;
    ASSERT_TRUE(run.screen.ok) << mode;
    // Colour type 3 is a PNG with a palette, and 4 bits a pixel allow 16 entries.
    EXPECT_EQ(run.screen.color_type, 3);
    EXPECT_EQ(run.screen.bit_depth, 4);
    EXPECT_EQ(run.screen.width, 1120);
    EXPECT_EQ(run.screen.height, 750);
    EXPECT_TRUE(IsGreyRamp(run.screen)) << mode;
  }
}

TEST_F(ViewerGolden, ColourFileWithoutPaletteIsPrescannedAndDrawnInTheSecondPass) {
  std::string file = Write("color.420.jpg", colour_);
  BlackBoxRun run = RunMiruka(dir_, {"-i3", file});
  EXPECT_EQ(run.exit_code, 0);
  // Two passes: the first gathers the colours for the palette, the second draws with it.
  EXPECT_EQ(CountOf(run.output, kSoiLine), 2);
  EXPECT_EQ(CountOf(run.output, PrescanNotice()), 1);
  EXPECT_EQ(CountOf(run.output, OptimizeNotice()), 1);
  EXPECT_EQ(CountOf(run.output, Sjis("    : Interleave\n")), 1);
  ASSERT_TRUE(run.screen.ok);
  // The palette listed at -i3 is what the registers show.
  std::vector<int> levels = RegisterLevels(run.screen);
  for (int i = 0; i < 16; ++i) {
    char line[64];
    // Registers hold levels 0 to 15 and the listing shows them times 17, so level 9 is expected as
    // 153.
    std::snprintf(line, sizeof line, "Palette %2d = (%3d,%3d,%3d)\n", i, levels[3 * i] * 17,
                  levels[3 * i + 1] * 17, levels[3 * i + 2] * 17);
    EXPECT_NE(run.output.find(line), std::string::npos) << line;
  }
  // 160 x 120 centred on the 1120-wide screen: columns 480 to 639.
  std::set<int> used(run.screen.pixels.begin(), run.screen.pixels.end());
  EXPECT_GT(used.size(), 8u);
  EXPECT_EQ(run.screen.at(479, 60), 0);
  EXPECT_EQ(run.screen.at(640, 60), 0);
  EXPECT_EQ(run.screen.at(560, 130), 0);
}

TEST_F(ViewerGolden, EverySelectionMethodGivesAPalette) {
  std::string file = Write("color.420.jpg", colour_);
  for (const char* method : {"-p1", "-p2", "-p3", "-p4", "-p5", "-p6"}) {
    BlackBoxRun run = RunMiruka(dir_, {method, "-i3", file});
    EXPECT_EQ(run.exit_code, 0) << method;
    EXPECT_EQ(CountOf(run.output, "Palette "), 16) << method;
    ASSERT_TRUE(run.screen.ok);
    EXPECT_EQ(run.screen.palette_entries(), 16);
  }
}

TEST_F(ViewerGolden, ZephaPaletteDrawsInOnePass) {
  std::string file =
      Write("zepha.palette.jpg", InsertAfterSoi(colour_, ZephaSegment(4, TestPalette())));
  BlackBoxRun run = RunMiruka(dir_, {"-i2", file});
  EXPECT_EQ(run.exit_code, 0);
  // The palette comes with the file's own header, so no first pass is needed to choose one.
  EXPECT_EQ(CountOf(run.output, kSoiLine), 1);
  EXPECT_EQ(CountOf(run.output, PrescanNotice()), 0);
  EXPECT_NE(run.output.find(Sjis("    : １６色減色パレット情報があります。\n")), std::string::npos);
  ASSERT_TRUE(run.screen.ok);
  std::vector<int> levels = RegisterLevels(run.screen);
  std::string palette = TestPalette();
  for (int i = 0; i < 48; ++i) {
    // The registers keep the upper four bits of each byte: 204 becomes 12. The cast to uint8_t
    // matters where char is signed, since bytes above 127 would otherwise shift as negative
    // numbers.
    EXPECT_EQ(levels[i], static_cast<uint8_t>(palette[i]) >> 4) << i;
  }
}

TEST_F(ViewerGolden, ReductionForbiddenForcesMonochrome) {
  // The colour file is run with -m0, yet either code, with an empty payload, must lead to the grey
  // ramp and no prescan.
  for (int code : {132, 136}) {
    std::string file = Write("zepha.mono.jpg", InsertAfterSoi(colour_, ZephaSegment(code, "")));
    BlackBoxRun run = RunMiruka(dir_, {"-m0", "-i0", file});
    EXPECT_EQ(run.exit_code, 0) << code;
    EXPECT_EQ(CountOf(run.output, PrescanNotice()), 0);
    EXPECT_NE(run.output.find(Sjis("ＺＥＰＨＡ = ")), std::string::npos);
    EXPECT_TRUE(IsGreyRamp(run.screen)) << code;
  }
}

TEST_F(ViewerGolden, PaletteFileDrawsInOnePassAndIsWrittenBack) {
  std::string file = Write("color.420.jpg", colour_);
  std::string levels;
  // Steps of 5 modulo 16 go through all 16 levels (0, 5, 10, 15, 4, ...), so neighbouring
  // registers differ and a shifted read is noticed.
  for (int i = 0; i < 48; ++i) levels += static_cast<char>((i * 5) % 16);
  Write("color.420.rgb", levels + std::string(12, '\x0F'));  // 60 bytes: the rest is ignored
  BlackBoxRun run = RunMiruka(dir_, {"-p0", "-f1", "-i2", file});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(CountOf(run.output, kSoiLine), 1);
  EXPECT_EQ(CountOf(run.output, PrescanNotice()), 0);
  // -f1 writes the palette back under the same name, and the file shrinks from 60 bytes to the 48
  // in use: 16 entries of 3 levels.
  EXPECT_EQ(ReadFileBytes(dir_.File("color.420.rgb")), levels);
  std::vector<int> registers = RegisterLevels(run.screen);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(registers[i], levels[i]) << i;

  // One byte short of the 48 a palette needs, so the run is refused with exit code 3.
  Write("color.420.rgb", std::string(47, '\x01'));
  BlackBoxRun refused = RunMiruka(dir_, {"-p0", file});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_NE(refused.output.find(Sjis("ＲＧＢパレットファイルが途中で終りました。\n")),
            std::string::npos);
}

TEST_F(ViewerGolden, MonochromeAndPreviewWriteTheGreyRamp) {
  std::string file = Write("color.420.jpg", colour_);
  for (const char* mode : {"-m1", "-m8"}) {
    // Put back before each mode; otherwise the ramp written by -m1 would still be there and -m8
    // would pass without writing anything.
    WriteFileBytes(dir_.File("color.420.rgb"), std::string(48, '\x05'));
    BlackBoxRun run = RunMiruka(dir_, {mode, "-f1", file});
    EXPECT_EQ(run.exit_code, 0) << mode;
    std::string ramp;
    // The file holds register levels, not 8-bit colours: entry 5 is three bytes of value 5.
    for (int i = 0; i < 16; ++i) ramp += std::string(3, static_cast<char>(i));
    EXPECT_EQ(ReadFileBytes(dir_.File("color.420.rgb")), ramp) << mode;
  }
}

TEST_F(ViewerGolden, EscapeKeepsThePictureAndAnyOtherKeyClearsIt) {
  std::string file = Write("gray.q80.jpg", grey_);
  BlackBoxRun kept = RunMiruka(dir_, {file}, "\x1b");
  ASSERT_TRUE(kept.screen.ok);
  // The bell is the last thing printed, after all the text of the run.
  EXPECT_EQ(kept.output.back(), '\a');
  std::set<int> shown(kept.screen.pixels.begin(), kept.screen.pixels.end());
  EXPECT_GT(shown.size(), 4u);

  BlackBoxRun cleared = RunMiruka(dir_, {file}, "x");
  ASSERT_TRUE(cleared.screen.ok);
  std::set<int> left(cleared.screen.pixels.begin(), cleared.screen.pixels.end());
  // Index 0 must be the one value left on the whole screen.
  EXPECT_EQ(left, std::set<int>{0});

  // No standard input at all: the end of input is a key other than ESC.
  BlackBoxRun no_input = RunMiruka(dir_, {file}, "");
  EXPECT_EQ(no_input.exit_code, 0);
}

TEST_F(ViewerGolden, LevelZeroDrawsWithoutWaitingAndKeepsThePicture) {
  std::string file = Write("gray.q80.jpg", grey_);
  // The previous test shows that "x" clears the picture when the viewer waits for a key. Here the
  // same key is supplied and the picture must survive, so it was not acted on.
  BlackBoxRun run = RunMiruka(dir_, {"-i0", file}, "x");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output.find('\a'), std::string::npos);
  EXPECT_EQ(run.output, std::string(msg::kBanner) + Sjis("ファイル名 = ") + file + "\n" +
                            Sjis("画像サイズ = 100 X 60\n"));
  std::pair<int, int> columns = DrawnColumns(run.screen, 30);
  // A picture 100 wide is centred at (1120 - 100) / 2 = 510 and ends at 609. The bounds are
  // inequalities because edge pixels may have index 0; a blank line gives -1 and fails here.
  EXPECT_GE(columns.first, 510);
  EXPECT_LE(columns.second, 609);
}

TEST_F(ViewerGolden, FailedPaletteWriteKeepsThePictureOnTheScreen) {
  std::string file = Write("gray.q80.jpg", grey_);
  // A directory under the palette file's name makes opening it for writing fail, even for a user
  // whom file permissions would not stop.
  std::filesystem::create_directory(dir_.File("gray.q80.rgb"));  // cannot be written
  BlackBoxRun run = RunMiruka(dir_, {"-f1", file});
  EXPECT_EQ(run.exit_code, 3);
  std::string message = Sjis("パレットファイルをオープンできません。\n");
  // Guards the subtraction in the next line, which would wrap round if the output were shorter
  // than the message.
  ASSERT_GE(run.output.size(), message.size());
  EXPECT_EQ(run.output.substr(run.output.size() - message.size()), message);
  ASSERT_TRUE(run.screen.ok);  // the picture the run drew stays on the screen
  EXPECT_TRUE(IsGreyRamp(run.screen));
  std::set<int> shown(run.screen.pixels.begin(), run.screen.pixels.end());
  EXPECT_GT(shown.size(), 4u);
}

TEST_F(ViewerGolden, TooManyTargetColoursStopsThePaletteSelection) {
  // Blocks of random colours: with -v32767 every colour used is a target.
  const Image noise = ColourBlocks(640, 480, 99);
  // High quality and no chroma subsampling keep the blocks' many colours apart through the JPEG
  // coding.
  std::string file = Write("noise.444.jpg", Cjpeg(noise, {"-quality", "95", "-sample", "1x1"}));
  BlackBoxRun run = RunMiruka(dir_, {"-v32767", "-i4", file});
  // Giving up on the palette is not an error for the exit code; the closing message and the absent
  // screen file are what tell it from a normal run.
  EXPECT_EQ(run.exit_code, 0);
  std::string stop = Sjis("このデータはパスなの。\n");
  ASSERT_GE(run.output.size(), stop.size());
  EXPECT_EQ(run.output.substr(run.output.size() - stop.size()), stop);
  // 4096 is 16 x 16 x 16, the number of colours that three 4-bit levels can form.
  EXPECT_NE(run.output.find(Sjis("4096色中")), std::string::npos);
  EXPECT_FALSE(run.screen.ok);  // nothing was drawn
}

}  // namespace
