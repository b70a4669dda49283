// Signals as a terminal delivers them, without tmux or an X server: the
// viewer leads a session of its own whose controlling terminal is a
// pseudo-terminal the test opened, and shows nothing but the screen file.
// Ctrl-C's SIGINT, at the key wait or while the picture is drawn, ends the
// process by SIGINT once the picture drawn so far is in the screen file and
// the terminal's modes are back; a second SIGINT after the first was taken
// changes nothing of that. SIGTERM and SIGHUP give the terminal's modes back
// and end the process by that signal, with no screen file written.
#include <gtest/gtest.h>

#include <termios.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "blackbox_support.h"
#include "cjpeg.h"
#include "harness.h"
#include "screen_png.h"

namespace {

constexpr milliseconds kWaitLimit(15000);

enum class Moment { kKeyWait, kDrawing };

struct SignalCase {
  const char* name;
  Moment moment;
  int signal;
  bool twice;  // a second one once the first has been taken
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

// The modes a terminal's user would notice, as text for the failure message.
std::string Modes(const termios& t) {
  std::ostringstream text;
  text << "iflag " << t.c_iflag << " oflag " << t.c_oflag << " cflag " << t.c_cflag << " lflag "
       << t.c_lflag << " cc";
  for (cc_t c : t.c_cc) text << " " << static_cast<int>(c);
  return text.str();
}

// Whether `signal_number` is pending for the process, sent to it or to its
// main thread (/proc/<pid>/status, ShdPnd and SigPnd in hexadecimal).
bool SignalPending(pid_t pid, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long bit = 1ULL << (signal_number - 1);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
      if ((std::strtoull(line.c_str() + 7, nullptr, 16) & bit) != 0) return true;
    }
  }
  return false;
}

// The state letter of /proc/<pid>/stat: 'S' while the process sleeps in
// a system call, 'R' while it runs or waits for a processor.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
}

// The end of what the viewer wrote on its terminal, for a failure message.
std::string Tail(const std::string& output) {
  return output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
}

int DrawnPixels(const ScreenPng& screen) {
  int drawn = 0;
  for (uint8_t index : screen.pixels) drawn += index != 0 ? 1 : 0;
  return drawn;
}

class ViewerSignals : public testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    // The key wait: a small colour picture. While drawing: a tall grey one
    // with a restart every MCU, whose restart listing (-i5) comes while the
    // bands are drawn, 3 MB of it; once the test stops reading the
    // terminal, the viewer is held in the middle of the picture as soon as
    // the terminal's buffer (some 16 KB on Linux) is full.
    if (GetParam().moment == Moment::kKeyWait) {
      WriteFileBytes(dir_.File("pic.jpg"),
                     Cjpeg(SyntheticPhoto(160, 120, 3, 5), {"-quality", "85", "-sample", "2x2"}));
      options_ = {"-i1"};
    } else {
      ASSERT_TRUE(EncodeJpegFile(TallGreyPicture(30000), dir_.File("pic.jpg"),
                                 {"-quality", "75", "-restart", "1B"}));
      options_ = {"-i5"};
    }
  }

  // The viewer on its own terminal, with the test's options.
  std::unique_ptr<ChildProcess> StartViewer() {
    std::vector<std::string> argv = {MIRUKA_BINARY};
    argv.insert(argv.end(), options_.begin(), options_.end());
    argv.push_back(dir_.File("pic.jpg"));
    return std::make_unique<ChildProcess>(
        argv,
        EnvironmentWith({"MIRUKA_SCREEN=" + dir_.File("screen.png"), "MIRUKA_DISPLAY=none",
                         "MIRUKA_CONSOLE", "MIRUKA_SCREEN_SIZE"}),
        ChildInput::kTerminal);
  }

  // Waits, reading the terminal, until the viewer has shown `text` or
  // ended; what it writes after the text stays unread, so that a full
  // terminal holds it.
  bool WaitForOutput(ChildProcess& viewer, const std::string& text) {
    return WaitUntil(
        [&] {
          viewer.DrainOnce();
          return viewer.output().find(text) != std::string::npos || !viewer.running();
        },
        kWaitLimit, milliseconds(1));
  }

  TempDir dir_;
  std::vector<std::string> options_;
};

TEST_P(ViewerSignals, EndsAsTheManualSays) {
  const SignalCase& c = GetParam();
  std::unique_ptr<ChildProcess> viewer = StartViewer();
  ASSERT_TRUE(viewer->started()) << viewer->command();
  const pid_t pid = viewer->pid();
  termios before{};
  ASSERT_TRUE(viewer->TerminalModesAtStart(before));

  if (c.moment == Moment::kKeyWait) {
    // The bell, then the key read in raw mode, asleep in it. (A SIGINT in
    // the instant between the raw mode set and the read begun is seen only
    // at the next signal or key: the test waits for the read itself.)
    ASSERT_TRUE(WaitForOutput(*viewer, "\a"));
    ASSERT_TRUE(viewer->running()) << viewer->output();
    termios raw{};
    ASSERT_TRUE(WaitUntil(
        [&] {
          return viewer->TerminalModes(raw) && (raw.c_lflag & ICANON) == 0 &&
                 ProcessState(pid) == 'S';
        },
        kWaitLimit, milliseconds(1)));
  } else {
    // The first restart listed: the bands are being drawn. From here on
    // the test reads nothing until the signals are sent.
    ASSERT_TRUE(WaitForOutput(*viewer, "RST"));
    ASSERT_TRUE(viewer->running()) << viewer->output();
  }
  ASSERT_EQ(kill(pid, c.signal), 0);
  if (c.twice) {
    ASSERT_TRUE(WaitUntil([&] { return !SignalPending(pid, c.signal); }, kWaitLimit,
                          milliseconds(1)));
    ASSERT_EQ(kill(pid, c.signal), 0);
  }
  ASSERT_TRUE(viewer->Wait(kWaitLimit));

  EXPECT_EQ(viewer->end_signal(), c.signal)
      << "exit code " << viewer->exit_code() << ", the terminal's last lines:\n"
      << Tail(viewer->output());
  termios after{};
  ASSERT_TRUE(viewer->TerminalModes(after));
  EXPECT_EQ(Modes(after), Modes(before));

  const ScreenPng screen = ReadScreenPng(dir_.File("screen.png"));
  if (c.signal != SIGINT) {
    EXPECT_FALSE(screen.ok) << "a screen file after SIG" << sigabbrev_np(c.signal);
    return;
  }
  ASSERT_TRUE(screen.ok) << "no screen file";
  if (c.moment == Moment::kKeyWait) {
    // The whole picture, as a run to its end leaves it.
    TempDir whole_dir;
    BlackBoxRun whole = RunMiruka(whole_dir, {"-i0", dir_.File("pic.jpg")});
    ASSERT_EQ(whole.exit_code, 0);
    EXPECT_EQ(screen.pixels, whole.screen.pixels);
    EXPECT_EQ(screen.palette, whole.screen.palette);
  } else {
    // The bands drawn so far; the end of the data was never read.
    EXPECT_GT(DrawnPixels(screen), 0) << "nothing drawn";
    EXPECT_EQ(viewer->output().find("EOI"), std::string::npos) << "drawn to its end";
  }
}

INSTANTIATE_TEST_SUITE_P(
    , ViewerSignals,
    testing::Values(SignalCase{"IntAtTheKeyWait", Moment::kKeyWait, SIGINT, false},
                    SignalCase{"IntWhileDrawing", Moment::kDrawing, SIGINT, false},
                    SignalCase{"IntTwiceAtTheKeyWait", Moment::kKeyWait, SIGINT, true},
                    SignalCase{"IntTwiceWhileDrawing", Moment::kDrawing, SIGINT, true},
                    SignalCase{"TermAtTheKeyWait", Moment::kKeyWait, SIGTERM, false},
                    SignalCase{"TermWhileDrawing", Moment::kDrawing, SIGTERM, false},
                    SignalCase{"HupAtTheKeyWait", Moment::kKeyWait, SIGHUP, false},
                    SignalCase{"HupWhileDrawing", Moment::kDrawing, SIGHUP, false}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
