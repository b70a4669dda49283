// The palette file: its name, reading with -p0 and writing with -f1.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>

#include "driver/command_line.h"
#include "driver/palette_file.h"
#include "harness.h"
#include "program_state.h"

namespace {

void SetFileName(const std::string& name) {
  InitDefaults();
  std::strcpy(program.decoder.file_name, name.c_str());
}

std::string PaletteBytes(const std::string& first, std::size_t size) {
  std::string bytes = first;
  bytes.resize(size, '\x01');
  return bytes;
}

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
    SetFileName(c.jpeg);
    PaletteFileName();
    EXPECT_STREQ(reinterpret_cast<char*>(program.decoder.scratch), c.palette) << c.jpeg;
  }
}

TEST(PaletteFile, ReadScalesEachByteBySeventeen) {
  TempDir dir;
  WriteFileBytes(dir.File("p.rgb"), PaletteBytes(std::string("\x0F\x08\x00\x10", 4), 60));
  ViewerRun run = RunCaptured([&] {
    SetFileName(dir.File("p.jpg"));
    ReadPaletteFile();
  });
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(program.analog_palette[0][0], 255);
  EXPECT_EQ(program.analog_palette[0][1], 136);
  EXPECT_EQ(program.analog_palette[0][2], 0);
  EXPECT_EQ(program.analog_palette[1][0], 16);  // 16 x 17 kept to 8 bits
  EXPECT_EQ(program.analog_palette[15][2], 17);
  EXPECT_NE(program.decoder.palette_present, 0);
}

TEST(PaletteFile, ReadFailuresEndWithExitCodeThree) {
  TempDir dir;
  WriteFileBytes(dir.File("short.rgb"), std::string(47, '\x03'));
  ViewerRun missing = RunCaptured([&] {
    SetFileName(dir.File("none.jpg"));
    ReadPaletteFile();
  });
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.output, Sjis("ＲＧＢパレットファイルをオープンできません。\n"));
  ViewerRun truncated = RunCaptured([&] {
    SetFileName(dir.File("short.jpg"));
    ReadPaletteFile();
  });
  EXPECT_EQ(truncated.exit_code, 3);
  EXPECT_EQ(truncated.output, Sjis("ＲＧＢパレットファイルが途中で終りました。\n"));
}

TEST(PaletteFile, WriteKeepsTheHighFourBits) {
  TempDir dir;
  ViewerRun run = RunCaptured([&] {
    SetFileName(dir.File("w.jpg"));
    for (int i = 0; i < 16; ++i) {
      for (int c = 0; c < 3; ++c) program.analog_palette[i][c] = static_cast<uint8_t>(17 * i);
    }
    program.analog_palette[3][0] = 255;
    program.analog_palette[3][1] = 136;
    program.analog_palette[3][2] = 0;
    WritePaletteFile();
  });
  EXPECT_EQ(run.exit_code, -1);
  std::string file = ReadFileBytes(dir.File("w.rgb"));
  ASSERT_EQ(file.size(), 48u);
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
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ViewerRun run = RunCaptured([&] {
    SetFileName(dir.File("keep.jpg"));
    rlimit small = saved;
    small.rlim_cur = 20;
    setrlimit(RLIMIT_FSIZE, &small);
    WritePaletteFile();
  });
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.output, Sjis("パレットファイルをオープンできません。\n"));
  EXPECT_EQ(ReadFileBytes(dir.File("keep.rgb")), good);

  ViewerRun no_folder = RunCaptured([&] {
    SetFileName(dir.File("missing/x.jpg"));
    WritePaletteFile();
  });
  EXPECT_EQ(no_folder.exit_code, 3);
  EXPECT_EQ(no_folder.output, Sjis("パレットファイルをオープンできません。\n"));
}

TEST(PaletteFile, MissingPaletteFileIsReportedBeforeTheFileName) {
  TempDir dir;
  WriteFileBytes(dir.File("photo.jpg"), "not a jpeg");
  ViewerRun run = RunViewerInProcess({"-p0", dir.File("photo")});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.output.substr(run.output.size() - Sjis("ＲＧＢパレットファイルをオープンできません。\n").size()),
            Sjis("ＲＧＢパレットファイルをオープンできません。\n"));
  EXPECT_EQ(run.output.find(Sjis("ファイル名")), std::string::npos);
}

}  // namespace
