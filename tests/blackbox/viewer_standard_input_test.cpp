// "-": the picture on standard input. A run shows it as it shows the same
// bytes in a file, but for the name; the key wait takes its key from the
// controlling terminal (or, with none, a key other than ESC), never from the
// picture. A terminal, an unreadable input or one above the limit is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "blackbox_support.h"
#include "cjpeg.h"
#include "harness.h"
#include "platform/os/files.h"

namespace {

constexpr milliseconds kWaitLimit(15000);

const std::string kOpenFailed = "ＪＰＥＧファイルをオープンできません。\n";

std::string BytesOrNone(const std::string& path) {
  return FileExists(path) ? ReadFileBytes(path) : "";
}

struct Outcome {
  std::string output;
  int exit_code;
  std::string errors;
  std::string screen;   // the screen file's bytes, "" for none
  std::string palette;  // the palette file's bytes, "" for none
};

class StandardInputRuns : public testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.File("colour.jpg"),
                   Cjpeg(SyntheticPhoto(64, 48, 3, 2), {"-quality", "80", "-sample", "2x2"}));
    WriteFileBytes(dir_.File("grey.jpg"), Cjpeg(SyntheticPhoto(40, 30, 1, 3), {"-quality", "70"}));
    const std::string jpeg = ReadFileBytes(dir_.File("colour.jpg"));
    WriteFileBytes(dir_.File("cut.jpg"), jpeg.substr(0, jpeg.size() * 2 / 3));
    WriteFileBytes(dir_.File("empty.jpg"), "");
    WriteFileBytes(dir_.File("text.jpg"), "P3\n1 1\n");
  }

  std::vector<std::string> Environment() const {
    return EnvironmentWith({"MIRUKA_SCREEN=" + dir_.File("screen.png"), "MIRUKA_DISPLAY=none",
                            "MIRUKA_CONSOLE=sjis", "MIRUKA_SCREEN_SIZE"});
  }

  // The shell command that runs the viewer in the folder.
  std::string ViewerCommand(const std::vector<std::string>& options, const std::string& name,
                            const std::string& input) const {
    std::string command = "cd '" + dir_.path() + "' && exec '" + MIRUKA_BINARY + "'";
    for (const std::string& o : options) command += " " + o;
    return command + " " + name + " < " + input;
  }

  // A run with no controlling terminal (a session of its own), from a
  // folder with neither a screen file nor a palette file but `palette`.
  Outcome Run(const std::vector<std::string>& options, const std::string& name,
              const std::string& input, const std::string& palette_name,
              const std::string& palette) {
    remove(dir_.File("screen.png").c_str());
    remove(dir_.File(palette_name).c_str());
    if (!palette.empty()) WriteFileBytes(dir_.File(palette_name), palette);
    BoundedRun run = RunViewerBounded(
        {"setsid", "-w", "sh", "-c", ViewerCommand(options, name, input)}, Environment(), "");
    EXPECT_TRUE(run.finished);
    return Outcome{run.output, run.finished ? run.exit_code : -1, run.errors,
                   BytesOrNone(dir_.File("screen.png")), BytesOrNone(dir_.File(palette_name))};
  }

  TempDir dir_;
};

TEST_F(StandardInputRuns, ThePictureShowsAsTheSameBytesInAFile) {
  const std::vector<std::vector<std::string>> option_sets = {
      {"-i0"}, {}, {"-m1", "-f1", "-i2"}, {"-p0", "-i3"}, {"-m8", "-z2", "-f1"}};
  const std::string palette(48, '\x09');
  const std::string name_line = Sjis("ファイル名 = ");
  for (const char* fixture : {"colour.jpg", "grey.jpg", "cut.jpg", "empty.jpg", "text.jpg"}) {
    const std::string base = std::string(fixture).substr(0, std::string(fixture).find('.'));
    for (const std::vector<std::string>& options : option_sets) {
      std::string joined;
      for (const std::string& o : options) joined += o + " ";
      SCOPED_TRACE(joined + fixture);
      Outcome file = Run(options, fixture, "/dev/null", base + ".rgb", palette);
      Outcome input = Run(options, "-", fixture, "-.rgb", palette);
      // The file run's output, "-" in place of the name.
      const std::string named = name_line + fixture + "\n";
      std::string expected = file.output;
      std::size_t at = expected.find(named);
      if (at != std::string::npos) {
        expected = expected.substr(0, at).append(name_line).append("-\n").append(
            expected, at + named.size(), std::string::npos);
      }
      EXPECT_EQ(input.output, expected);
      EXPECT_EQ(input.exit_code, file.exit_code);
      EXPECT_EQ(input.screen, file.screen);
      EXPECT_EQ(input.palette, file.palette);
    }
  }
}

TEST_F(StandardInputRuns, TheKeyComesFromTheControllingTerminal) {
  for (const char key : {'\x1b', 'x'}) {
    remove(dir_.File("screen.png").c_str());
    ChildProcess viewer({"sh", "-c", ViewerCommand({}, "-", "colour.jpg")}, Environment(),
                        ChildInput::kTerminal);
    ASSERT_TRUE(viewer.started());
    ASSERT_TRUE(WaitUntil(
        [&] {
          viewer.DrainOnce();
          return viewer.output().find('\a') != std::string::npos || !viewer.running();
        },
        kWaitLimit, milliseconds(1)));
    viewer.Write(std::string(1, key));
    ASSERT_TRUE(viewer.Wait(kWaitLimit));
    EXPECT_EQ(viewer.exit_code(), 0) << viewer.output();
    const ScreenPng screen = ReadScreenPng(dir_.File("screen.png"));
    ASSERT_TRUE(screen.ok);
    bool drawn = false;
    for (uint8_t index : screen.pixels) drawn = drawn || index != 0;
    EXPECT_EQ(drawn, key == '\x1b') << "ESC keeps the picture, another key clears it";
  }
}

struct RefusedCase {
  const char* name;
  std::string shell;  // what runs the viewer (-i0 -) with its standard input
  const char* reason;
};

TEST_F(StandardInputRuns, WhatIsNoFileOrTooLargeIsRefused) {
  const std::string viewer = std::string("'") + MIRUKA_BINARY + "' -i0 -";
  const std::size_t limit = kStandardInputLimit;
  mkdir(dir_.File("folder").c_str(), 0755);
  const RefusedCase cases[] = {
      {"above the limit", "head -c " + std::to_string(limit + 1) + " /dev/zero | exec " + viewer,
       "more than 64 MiB"},
      {"a directory", "exec " + viewer + " < '" + dir_.File("folder") + "'", "Is a directory"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedRun run = RunViewerBounded({"sh", "-c", c.shell}, Environment(), "");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.output.find(Sjis(kOpenFailed)), std::string::npos);
    EXPECT_NE(run.errors.find("miruka: cannot open the JPEG file on standard input: "),
              std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
  }
  // Up to the limit it is taken (and is no JPEG file).
  BoundedRun at_limit = RunViewerBounded(
      {"sh", "-c", "head -c " + std::to_string(limit) + " /dev/zero | exec " + viewer},
      Environment(), "");
  EXPECT_EQ(at_limit.exit_code, 3);
  EXPECT_NE(at_limit.errors.find("standard input does not begin as a JPEG file does"),
            std::string::npos) << at_limit.errors;
}

TEST_F(StandardInputRuns, ATerminalIsRefusedAndTheNextFileShown) {
  ChildProcess viewer({MIRUKA_BINARY, "-i0", "-", dir_.File("grey.jpg")}, Environment(),
                      ChildInput::kTerminal);
  ASSERT_TRUE(viewer.started());
  ASSERT_TRUE(viewer.Wait(kWaitLimit));
  EXPECT_EQ(viewer.exit_code(), 2);
  EXPECT_NE(viewer.output().find("standard input: it is a terminal, not a file"),
            std::string::npos) << viewer.output();
  EXPECT_NE(viewer.output().find("grey.jpg"), std::string::npos) << "the next file was not shown";
  EXPECT_TRUE(ReadScreenPng(dir_.File("screen.png")).ok);
}

}  // namespace
