// What the real binary writes when its output is not a terminal: the
// system's own Shift-JIS bytes, unless MIRUKA_CONSOLE asks for UTF-8; and
// what it says on standard error about a display it cannot show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cjpeg.h"
#include "harness.h"
#include "jpeg_builder.h"
#include "platform/os/console_encoding.h"
#include "present_support.h"

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";
const std::string kPhotoName = "\xe5\x86\x99\xe7\x9c\x9f";  // "写真" in UTF-8, as a shell gives it

class PresentConsole : public testing::Test {
 protected:
  void SetUp() override {
    // A comment whose text is no valid Shift-JIS: 0x80, 0xFF and a lead
    // byte right before the line feed the printer adds.
    std::string jpeg = Cjpeg(SyntheticPhoto(48, 32, 3, 5), {"-quality", "80", "-sample", "2x2"});
    JpegBuilder comment;
    comment.Com("ab\x80" "cd\xff" "ef\x82");
    photo_ = dir_.File(kPhotoName + ".jpg");
    WriteFileBytes(photo_, jpeg.substr(0, 2) + comment.bytes() + jpeg.substr(2));
  }

  // The binary, output to a pipe, in a UTF-8 locale.
  BoundedRun Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {MIRUKA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> overrides = {"LC_ALL=C.UTF-8", "LANG=C.UTF-8",
                                          "MIRUKA_SCREEN=" + dir_.File("screen.png"),
                                          "MIRUKA_DISPLAY=none", "MIRUKA_CONSOLE", "DISPLAY",
                                          "WAYLAND_DISPLAY"};
    overrides.insert(overrides.end(), env.begin(), env.end());
    return RunBounded(argv, EnvironmentWith(overrides), "\x1b");
  }

  TempDir dir_;
  std::string photo_;
};

TEST_F(PresentConsole, PipedOutputIsTheSystemsOwnBytes) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-i3", photo_}, {"-i1", photo_}, {"-q", photo_}}) {
    BoundedRun piped = Run(args);
    ViewerRun in_process = RunViewerInProcess(args, "\x1b");
    ASSERT_TRUE(piped.finished);
    EXPECT_EQ(piped.output, in_process.output) << (args.empty() ? "(no argument)" : args[0]);
    EXPECT_EQ(piped.exit_code, in_process.exit_code);
  }
}

TEST_F(PresentConsole, ForcedUtf8ConvertsTheTextsAndLeavesNamesAlone) {
  BoundedRun sjis = Run({"-i1", photo_});
  BoundedRun utf8 = Run({"-i1", photo_}, {"MIRUKA_CONSOLE=utf8"});
  ASSERT_TRUE(utf8.finished);
  EXPECT_EQ(utf8.exit_code, sjis.exit_code);
  EXPECT_NE(utf8.output.find("ＪＰＥＧビューア MIRUKA for FM-R"), std::string::npos);
  EXPECT_NE(utf8.output.find("ファイル名 = " + photo_ + "\n"), std::string::npos) << utf8.output;
  // Nothing of the faulty comment is dropped; the run goes on past it.
  EXPECT_NE(utf8.output.find("ab" + kReplacement + "cd" + kReplacement + "ef" + kReplacement +
                             "\n"),
            std::string::npos)
      << utf8.output;

  // The name aside, the UTF-8 output is the Shift-JIS output converted.
  std::string expected;
  std::string marker = "\x01";
  std::string sjis_text = sjis.output;
  sjis_text.replace(sjis_text.find(photo_), photo_.size(), marker);
  ShiftJisToUtf8 converter;
  converter.Convert(sjis_text.data(), sjis_text.size(), &expected);
  converter.Finish(&expected);
  expected.replace(expected.find(marker), 1, photo_);
  EXPECT_EQ(utf8.output, expected);
}

TEST_F(PresentConsole, ABadParameterIsShownAsTyped) {
  std::string argument = "-m9" + kPhotoName;
  BoundedRun run = Run({argument}, {"MIRUKA_CONSOLE=utf8"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.output.find("パラメタ（" + argument + "）の指定が間違っています．\n"),
            std::string::npos)
      << run.output;
}

TEST_F(PresentConsole, SettingsThatCannotBeHadAreReportedOnStandardError) {
  struct Case {
    std::vector<std::string> env;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"MIRUKA_CONSOLE=latin1"}, "miruka: MIRUKA_CONSOLE=latin1 is neither sjis nor utf8"},
#if MIRUKA_HAVE_CHAFA
      {{"MIRUKA_DISPLAY=terminal"},
       "miruka: MIRUKA_DISPLAY=terminal: standard output is not a terminal"},
#else
      {{"MIRUKA_DISPLAY=terminal"}, "miruka: MIRUKA_DISPLAY=terminal: this build cannot draw"},
#endif
#if MIRUKA_HAVE_SDL2
      {{"MIRUKA_DISPLAY=window"}, "miruka: MIRUKA_DISPLAY=window: no graphical display"},
#else
      {{"MIRUKA_DISPLAY=window"}, "miruka: MIRUKA_DISPLAY=window: this build has no window"},
#endif
      {{"MIRUKA_DISPLAY=screen"},
       "miruka: MIRUKA_DISPLAY=screen is not auto, window, terminal or none"},
  };
  BoundedRun plain = Run({"-i1", photo_});
  for (const Case& c : cases) {
    BoundedRun run = Run({"-i1", photo_}, c.env);
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << c.env[0] << ": " << run.errors;
    // The run itself is not touched: the same bytes, the same end.
    EXPECT_EQ(run.output, plain.output) << c.env[0];
    EXPECT_EQ(run.exit_code, plain.exit_code) << c.env[0];
  }
  EXPECT_EQ(plain.errors, "");
}

}  // namespace
