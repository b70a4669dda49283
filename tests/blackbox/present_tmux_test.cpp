// The viewer in a real terminal (tmux, UTF-8 locale): the messages read as
// Japanese, the picture is drawn on the alternate screen as the bands come,
// the bell rings and the key wait takes a key; ESC leaves the picture in the
// scrollback, another key leaves none; an error message written meanwhile
// is read on the normal screen; Ctrl-C while drawing ends the run by SIGINT
// (status 130) with the terminal as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cjpeg.h"
#include "harness.h"
#include "jpeg_builder.h"
#include "present_support.h"

namespace {

constexpr int kColumns = 200;
constexpr int kRows = 60;
const milliseconds kRunLimit(60000);  // a sanitizer build on a busy machine is slow
const milliseconds kShortLimit(10000);

// The terminal cells a UTF-8 line takes (half-width forms U+FF61 to U+FF9F
// one, other characters of three bytes two).
int Cells(const std::string& line) {
  int cells = 0;
  for (std::size_t i = 0; i < line.size();) {
    auto lead = static_cast<unsigned char>(line[i]);
    if (lead < 0x80) {
      ++cells;
      ++i;
      continue;
    }
    unsigned code = ((lead & 0x0Fu) << 12) | ((line[i + 1] & 0x3Fu) << 6) | (line[i + 2] & 0x3Fu);
    cells += (code >= 0xFF61 && code <= 0xFF9F) ? 1 : 2;
    i += 3;
  }
  return cells;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class PresentTmux : public testing::Test {
 protected:
  void SetUp() override {
    if (!ProgramAvailable("tmux")) GTEST_SKIP() << "tmux is not installed";
    WriteFileBytes(dir_.File("run.sh"),
                   "cd " + dir_.path() + "\n"
                   "trap true INT\n"  // the script outlives a Ctrl-C; miruka gets the default
                   "stty -g > stty.before\n"
                   "MIRUKA_SCREEN=" + dir_.File("screen.png") +
                       " MIRUKA_DISPLAY=terminal " MIRUKA_BINARY " \"$@\"\n"
                   "s=$?; stty -g > stty.after\n"  // before the status the tests wait for
                   "echo $s > status.tmp && mv status.tmp status\n"
                   "exec sleep 300\n");
  }

  // `environment`: assignments for the viewer's run, "A=1 B=2".
  void Start(const std::string& arguments, const std::string& environment = "") {
    session_ = std::make_unique<TmuxSession>(
        kColumns, kRows,
        (environment.empty() ? "" : "env " + environment + " ") + "sh " + dir_.File("run.sh") +
            " " + arguments,
        EnvironmentWith({"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TMUX", "MIRUKA_CONSOLE",
                         "MIRUKA_DISPLAY", "DISPLAY", "WAYLAND_DISPLAY"}));
    ASSERT_TRUE(session_->started());
  }

  void WriteSample(const std::string& name, int width, int height) {
    ASSERT_TRUE(EncodeJpegFile(ToPnm(SyntheticPhoto(width, height, 3, 11)), dir_.File(name),
                               {"-quality", "85", "-sample", "2x2"}));
  }

  bool Ended() { return FileExists(dir_.File("status")); }
  std::string Status() {
    std::string status = ReadFileBytes(dir_.File("status"));
    return status.substr(0, status.find('\n'));
  }
  bool AtKeyWait() { return session_->Format("#{window_bell_flag}") == "1"; }
  bool OnAlternateScreen() { return session_->Format("#{alternate_on}") == "1"; }

  TempDir dir_;
  std::unique_ptr<TmuxSession> session_;
};

// The cases that show a picture.
class PresentTmuxPicture : public PresentTmux {
 protected:
  void SetUp() override {
#if !MIRUKA_HAVE_CHAFA
    GTEST_SKIP() << "this build draws nothing into a terminal (no libchafa)";
#endif
    PresentTmux::SetUp();
  }
};

TEST_F(PresentTmux, TheMessagesReadAsJapaneseAndTheUsageLinesUp) {
  Start("");
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kRunLimit));
  EXPECT_EQ(Status(), "1");
  std::vector<std::string> lines = Lines(session_->Capture(true));
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines[0], "ＪＰＥＧビューア MIRUKA for FM-R (Linux版)  Ver 1.04");
  EXPECT_EQ(lines[1], "使用法 : MIRUKA [options] filename");
  EXPECT_EQ(lines[2], "options:  -m数字 = 出力モード [0:ｶﾗｰ,1:ﾓﾉｸﾛ,2:1/2縮小,8:1/8ｸｲｯｸ縮小]  (0)");
  EXPECT_EQ(lines[12], "          -i数字 = 詳細情報表示                                       (1)");
  // The defaults in parentheses end in one column, as on the FM-R.
  for (int i = 2; i <= 12; ++i) EXPECT_EQ(Cells(lines[i]), 73) << lines[i];
}

TEST_F(PresentTmuxPicture, ThePictureFillsTheAlternateScreenAndEscKeepsIt) {
  WriteSample("sample.jpg", 640, 480);
  Start("-i2 sample.jpg");
  ASSERT_TRUE(WaitUntil([&] { return AtKeyWait() || Ended(); }, kRunLimit));
  ASSERT_FALSE(Ended()) << session_->Capture(true);
  EXPECT_TRUE(OnAlternateScreen());
  std::string shown = session_->Capture();
  EXPECT_GT(PictureGlyphs(shown), 200) << shown;
  // Text written while the picture is up waits for the normal screen.
  EXPECT_EQ(shown.find("EOI :"), std::string::npos);

  session_->SendKeys("Escape");
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kShortLimit));
  EXPECT_EQ(Status(), "0");
  EXPECT_FALSE(OnAlternateScreen());
  std::string scrollback = session_->Capture(true);
  std::size_t banner = scrollback.find("ＪＰＥＧビューア MIRUKA for FM-R (Linux版)  Ver 1.04");
  std::size_t file_name = scrollback.find("ファイル名 = sample.jpg");
  std::size_t scan = scrollback.find("SOS :");
  std::size_t end = scrollback.rfind("EOI :");
  ASSERT_NE(banner, std::string::npos) << scrollback;
  ASSERT_NE(file_name, std::string::npos);
  ASSERT_NE(scan, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(banner, file_name);
  EXPECT_LT(file_name, scan);
  // The picture kept with ESC sits between the listing and the text held
  // back while it was shown.
  std::string kept = scrollback.substr(scan, end - scan);
  EXPECT_GT(PictureGlyphs(kept), 200) << scrollback;
  EXPECT_EQ(ReadFileBytes(dir_.File("stty.after")), ReadFileBytes(dir_.File("stty.before")));
}

TEST_F(PresentTmuxPicture, AnotherKeyLeavesNoPicture) {
  WriteSample("sample.jpg", 640, 480);
  Start("-i1 sample.jpg");
  ASSERT_TRUE(WaitUntil([&] { return AtKeyWait() || Ended(); }, kRunLimit));
  ASSERT_FALSE(Ended()) << session_->Capture(true);
  EXPECT_GT(PictureGlyphs(session_->Capture()), 200);
  session_->SendKeys("x");
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kShortLimit));
  EXPECT_EQ(Status(), "0");
  EXPECT_FALSE(OnAlternateScreen());
  std::string scrollback = session_->Capture(true);
  EXPECT_EQ(PictureGlyphs(scrollback), 0) << scrollback;
  EXPECT_NE(scrollback.find("ファイル名 = sample.jpg"), std::string::npos) << scrollback;
}

TEST_F(PresentTmuxPicture, AnErrorWhileDrawingIsReadOnTheNormalScreen) {
  WriteSample("sample.jpg", 640, 480);
  std::string jpeg = ReadFileBytes(dir_.File("sample.jpg"));
  WriteFileBytes(dir_.File("cut.jpg"), jpeg.substr(0, jpeg.size() / 2));
  Start("-m1 cut.jpg");
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kRunLimit));
  EXPECT_EQ(Status(), "3");
  EXPECT_FALSE(OnAlternateScreen());
  // The half drawn before the file ended stays, and the message follows it.
  std::string scrollback = session_->Capture(true);
  std::size_t message = scrollback.find("ＪＰＥＧファイルが途中で終りました。");
  ASSERT_NE(message, std::string::npos) << scrollback;
  EXPECT_GT(PictureGlyphs(scrollback.substr(0, message)), 200) << scrollback;
  EXPECT_EQ(ReadFileBytes(dir_.File("stty.after")), ReadFileBytes(dir_.File("stty.before")));
}

TEST_F(PresentTmuxPicture, CtrlCWhileDrawingEndsCleanly) {
  // A greyscale picture tall enough that its drawing, scrolling through the
  // screen, takes a while even in a fast build, drawn by the reference kernels.
  ASSERT_TRUE(EncodeJpegFile(TallGreyPicture(30000), dir_.File("tall.jpg"), {"-quality", "75"}));
  Start("tall.jpg", "MIRUKA_KERNELS=reference");
  // The picture shows while it is still being drawn (no bell yet).
  bool drawing_seen = WaitUntil(
      [&] { return Ended() || AtKeyWait() || PictureGlyphs(session_->Capture()) > 200; },
      kRunLimit, milliseconds(20));
  ASSERT_TRUE(drawing_seen);
  ASSERT_FALSE(Ended());
  EXPECT_FALSE(AtKeyWait()) << "the drawing ended before it could be seen";
  EXPECT_TRUE(OnAlternateScreen());

  session_->SendKeys("C-c");
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kShortLimit));
  EXPECT_EQ(Status(), "130");  // ended by SIGINT once the terminal is restored
  EXPECT_FALSE(OnAlternateScreen());
  EXPECT_EQ(ReadFileBytes(dir_.File("stty.after")), ReadFileBytes(dir_.File("stty.before")));
  EXPECT_NE(session_->Format("#{cursor_flag}"), "0");  // the cursor is shown again
}

// A file without a scan draws nothing, so the viewer's Ctrl-C handler is
// never installed; its key wait still shows the screen. Ctrl-C there has the
// system's default effect, and the terminal still gets its modes back.
TEST_F(PresentTmuxPicture, TheDefaultCtrlCAlsoRestoresTheTerminal) {
  JpegBuilder no_scan;
  no_scan.Soi().Eoi();
  WriteFileBytes(dir_.File("empty.jpg"), no_scan.bytes());
  Start("-m1 empty.jpg");
  ASSERT_TRUE(WaitUntil([&] { return AtKeyWait() || Ended(); }, kRunLimit));
  ASSERT_FALSE(Ended()) << session_->Capture(true);
  EXPECT_TRUE(OnAlternateScreen());
  session_->SendKeys("C-c");
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kShortLimit));
  EXPECT_EQ(Status(), "130");  // ended by SIGINT
  EXPECT_FALSE(OnAlternateScreen());
  EXPECT_EQ(ReadFileBytes(dir_.File("stty.after")), ReadFileBytes(dir_.File("stty.before")));
  EXPECT_NE(session_->Format("#{cursor_flag}"), "0");
}

}  // namespace
