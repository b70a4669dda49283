// The palette file: its name, reading with -p0 and writing with -f1.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>

#include "driver/command_line.h"
#include "driver/palette_file.h"
#include "harness.h"

namespace {

// Checks the palette file that accompanies a JPEG: 16 entries of three bytes, 48 in all, holding
// values of 0 to 15. ReadPaletteFile and WritePaletteFile are given the JPEG's name and derive the
// .rgb name from it; reading multiplies by 17 and writing keeps the high four bits. The tests
// prepare or inspect files in a TempDir and run each step through RunStage, where -1 means success
// and 3 a palette file error. PaletteBytes pads the given leading bytes with 1, so the padding
// reads back as 17.
std::string PaletteBytes(const std::string& first, std::size_t size) {
  std::string bytes = first;
  bytes.resize(size, '\x01');
  return bytes;
}

// Only what follows the last dot is replaced, so "a.b.c" becomes "a.b.rgb"; dots in folder names
// stay.
TEST(PaletteFile, NameReplacesTheExtension) {
  struct Case {
    const char* jpeg;
    const char* palette;
  } cases[] = {{"PHOTO.JPG", "PHOTO.rgb"},
               {"PHOTO.jpg", "PHOTO.rgb"},
               {"OLD.DIR\\PHOTO.jpg", "OLD.DIR\\PHOTO.rgb"},
               {"photos.2024/beach.jpg", "photos.2024/beach.rgb"},
               {"PHOTO.", "PHOTO.rgb"},
               {"a.b.c", "a.b.rgb"}};
  for (const Case& c : cases) {
    EXPECT_EQ(PaletteFileName(c.jpeg), c.palette) << c.jpeg;
  }
}

TEST(PaletteFile, ReadScalesEachByteBySeventeen) {
  TempDir dir;
  // The explicit length 4 keeps the zero byte, which would otherwise end the literal. At 60 bytes
  // the file is longer than the 48 needed, and the surplus does no harm.
  WriteFileBytes(dir.File("p.rgb"), PaletteBytes(std::string("\x0F\x08\x00\x10", 4), 60));
  RunSettings settings;
  ViewerRun run = RunStage([&] { return ReadPaletteFile(dir.File("p.jpg"), settings); });
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(settings.palette.entries[0][0], 255);
  EXPECT_EQ(settings.palette.entries[0][1], 136);
  EXPECT_EQ(settings.palette.entries[0][2], 0);
  EXPECT_EQ(settings.palette.entries[1][0], 16);  // 16 x 17 kept to 8 bits
  EXPECT_EQ(settings.palette.entries[15][2], 17);
  EXPECT_TRUE(settings.palette_settled);
}

TEST(PaletteFile, ReadFailuresEndWithExitCodeThree) {
  TempDir dir;
  // One byte short of a full palette.
  WriteFileBytes(dir.File("short.rgb"), std::string(47, '\x03'));
  RunSettings settings;
  ViewerRun missing = RunStage([&] { return ReadPaletteFile(dir.File("none.jpg"), settings); });
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.output, Sjis("ＲＧＢパレットファイルをオープンできません。\n"));
  ViewerRun truncated = RunStage([&] { return ReadPaletteFile(dir.File("short.jpg"), settings); });
  EXPECT_EQ(truncated.exit_code, 3);
  EXPECT_FALSE(missing.restores_text_screen || truncated.restores_text_screen);
  EXPECT_EQ(truncated.output, Sjis("ＲＧＢパレットファイルが途中で終りました。\n"));
}

TEST(PaletteFile, WriteKeepsTheHighFourBits) {
  TempDir dir;
  AnalogPalette palette{};
  for (int i = 0; i < 16; ++i) {
    // Entry i holds 17 * i, whose high four bits are i again: 17 * 15 = 255 gives 15.
    for (int c = 0; c < 3; ++c) palette.entries[i][c] = static_cast<uint8_t>(17 * i);
  }
  palette.entries[3][0] = 255;
  palette.entries[3][1] = 136;
  palette.entries[3][2] = 0;
  ViewerRun run = RunStage([&] { return WritePaletteFile(dir.File("w.jpg"), palette); });
  EXPECT_EQ(run.exit_code, -1);
  std::string file = ReadFileBytes(dir.File("w.rgb"));
  ASSERT_EQ(file.size(), 48u);
  // Entry 3 starts at byte 3 * 3 = 9; likewise 45 is the first byte of entry 15 and 4 the second
  // of entry 1.
  EXPECT_EQ(file.substr(9, 3), std::string("\x0F\x08\x00", 3));
  EXPECT_EQ(file[45], '\x0F');
  EXPECT_EQ(file[4], '\x01');
}

TEST(PaletteFile, FailedWriteIsReportedAndKeepsTheOldFile) {
  TempDir dir;
  std::string good(48, '\x07');
  WriteFileBytes(dir.File("keep.rgb"), good);
  // The write cannot complete: the file-size limit stops it after 20 bytes.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // By default this signal ends the process; when it is ignored, the write past the limit fails
  // with an error instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  const AnalogPalette palette{};
  ViewerRun run = RunStage([&] {
    rlimit small = saved;
    // Only the soft limit drops, so the saved value can be set again without privileges.
    small.rlim_cur = 20;
    setrlimit(RLIMIT_FSIZE, &small);
    return WritePaletteFile(dir.File("keep.jpg"), palette);
  });
  // Restored before the checks, so that later file output is not cut off as well.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.output, Sjis("パレットファイルをオープンできません。\n"));
  // All 48 old bytes survive, so a failed write must not leave the existing file truncated or
  // partly overwritten.
  EXPECT_EQ(ReadFileBytes(dir.File("keep.rgb")), good);

  ViewerRun no_folder = RunStage([&] { return WritePaletteFile(dir.File("missing/x.jpg"), palette); });
  EXPECT_EQ(no_folder.exit_code, 3);
  EXPECT_EQ(no_folder.output, Sjis("パレットファイルをオープンできません。\n"));
}

TEST(PaletteFile, MissingPaletteFileIsReportedBeforeTheFileName) {
  TempDir dir;
  WriteFileBytes(dir.File("photo.jpg"), "not a jpeg");
  ViewerRun run = RunViewerInProcess({"-p0", dir.File("photo")});
  EXPECT_EQ(run.exit_code, 3);
  // Compares only the end of the output, as other text such as the banner comes first.
  EXPECT_EQ(run.output.substr(run.output.size() - Sjis("ＲＧＢパレットファイルをオープンできません。\n").size()),
            Sjis("ＲＧＢパレットファイルをオープンできません。\n"));
  // The error text contains "ファイル" but not "ファイル名", so the search cannot match the message itself.
  EXPECT_EQ(run.output.find(Sjis("ファイル名")), std::string::npos);
}

}  // namespace
