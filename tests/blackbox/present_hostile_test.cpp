// The viewer in a hostile world: every signal whose default ends the
// process gives the terminal back (normal screen, cursor, tty modes) and
// ends it by that signal; Ctrl-Z gives the terminal back and the return
// takes it again; an ignored SIGINT stays ignored; closed standard
// descriptors, odd files at the screen file's place and resource limits end
// in bounded time with the documented exit code, nothing lost from standard
// output and no temporary file left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cjpeg.h"
#include "harness.h"
#include "present_support.h"

namespace {

namespace fs = std::filesystem;

const milliseconds kRunLimit(60000);  // a sanitizer build on a busy machine is slow
const milliseconds kShortLimit(10000);

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The sanitizer's own handlers of the fault signals stand aside, so that
// the viewer's guard is the one that sees them (as in a normal build).
std::string SanitizerOptions() {
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string value = options != nullptr ? options : "";
  if (!value.empty()) value += ":";
  return "ASAN_OPTIONS=" + value +
         "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

// "メモリーが足りません。" in Shift-JIS.
const std::string kOutOfMemoryText =
    "\x83\x81\x83\x82\x83\x8A\x81\x5B\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42";

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Where in the kernel the process sleeps (/proc/<pid>/wchan), e.g.
// "wait_woken" while a write to a terminal whose output is stopped waits.
std::string WaitChannel(int pid) {
  return ReadFileBytes("/proc/" + std::to_string(pid) + "/wchan");
}

// How many bytes the process has read so far (rchar of /proc/<pid>/io).
long long BytesRead(int pid) {
  std::string io = ReadFileBytes("/proc/" + std::to_string(pid) + "/io");
  std::size_t at = io.find("rchar: ");
  return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

// The state letter of /proc/<pid>/stat ('T' when stopped), or 0.
char ProcessState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : 0;
}

// ---------------------------------------------------------------------------
// In a terminal (tmux): the viewer runs in the pane's foreground, its pid
// written to a file, and the shell records the status and the tty's modes
// before and after.

class HostileTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!ProgramAvailable("tmux")) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(EncodeJpegFile(ToPnm(SyntheticPhoto(96, 64, 3, 5)), dir_.File("small.jpg"),
                               {"-quality", "85"}));
  }

  // `display`: the MIRUKA_DISPLAY of the run.
  // `job_control`: the viewer runs as a job of a shell with job control
  // (bash, set -m), which a stop from the terminal needs; once it stopped,
  // the shell brings it back (fg) when the file "resume" appears.
  // `before`: a command the shell runs just before the viewer.
  void Start(const std::string& display, const std::string& arguments,
             const std::vector<std::string>& environment = {}, bool job_control = false,
             const std::string& before = "") {
    Clear();
    const std::string resume =
        job_control ? "echo $? > stopped\n"
                      "while [ ! -e resume ]; do sleep 0.05; done\n"
                      "fg\n"
                    : "";
    WriteFileBytes(dir_.File("run.sh"),
                   std::string(job_control ? "set -m\n" : "") +
                   "cd " + dir_.path() + "\n"
                   "trap true INT\n"
                   "ulimit -c 0\n"
                   "stty -g > stty.before\n" +
                   (before.empty() ? std::string() : before + "\n") +
                   "MIRUKA_SCREEN=" + dir_.File("screen.png") + " MIRUKA_DISPLAY=" + display +
                       " sh -c 'echo $$ > pid.tmp && mv pid.tmp pid && exec \"$0\" \"$@\"' "
                       MIRUKA_BINARY " " + arguments + "\n" + resume +
                   "s=$?; stty -g > stty.after\n"  // before the status the tests wait for
                   "echo $s > status.tmp && mv status.tmp status\n"
                   "exec sleep 300\n");
    std::vector<std::string> overrides = {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TMUX",
                                          "MIRUKA_CONSOLE", "DISPLAY", "WAYLAND_DISPLAY",
                                          SanitizerOptions()};
    overrides.insert(overrides.end(), environment.begin(), environment.end());
    session_ = std::make_unique<TmuxSession>(160, 50,
                                             (job_control ? "bash " : "sh ") + dir_.File("run.sh"),
                                             EnvironmentWith(overrides));
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(WaitUntil([&] { return FileExists(dir_.File("pid")); }, kShortLimit));
    pid_ = std::atoi(ReadFileBytes(dir_.File("pid")).c_str());
  }

  void Clear() {
    session_.reset();
    for (const char* name :
         {"pid", "status", "stty.before", "stty.after", "screen.png", "stopped", "resume"}) {
      fs::remove(dir_.File(name));
    }
  }

  bool Ended() { return FileExists(dir_.File("status")); }
  std::string Status() { return FirstLine(ReadFileBytes(dir_.File("status"))); }
  bool AtKeyWait() { return session_->Format("#{window_bell_flag}") == "1"; }
  bool OnAlternateScreen() { return session_->Format("#{alternate_on}") == "1"; }
  bool CursorShown() { return session_->Format("#{cursor_flag}") != "0"; }
  // The pane's tty modes as `stty -g` gives them, asked from outside.
  std::string PaneModes() {
    BoundedRun run = RunBounded({"sh", "-c", "stty -g < " + session_->Format("#{pane_tty}")},
                                EnvironmentWith({}), "", kShortLimit);
    return FirstLine(run.output);
  }

  void ExpectTerminalAsBefore() {
    EXPECT_FALSE(OnAlternateScreen());
    EXPECT_TRUE(CursorShown());
    EXPECT_EQ(ReadFileBytes(dir_.File("stty.after")), ReadFileBytes(dir_.File("stty.before")));
  }

  TempDir dir_;
  std::unique_ptr<TmuxSession> session_;
  int pid_ = 0;
};

struct SignalCase {
  const char* name;
  int number;
};

const std::vector<SignalCase> kEndingSignals = {
    {"TERM", SIGTERM}, {"HUP", SIGHUP},         {"QUIT", SIGQUIT},   {"USR1", SIGUSR1},
    {"USR2", SIGUSR2}, {"ALRM", SIGALRM},       {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},
    {"PIPE", SIGPIPE}, {"ABRT", SIGABRT},       {"TRAP", SIGTRAP},   {"XCPU", SIGXCPU},
    {"SYS", SIGSYS},   {"IO", SIGIO},           {"SEGV", SIGSEGV},   {"BUS", SIGBUS},
    {"FPE", SIGFPE},   {"ILL", SIGILL},
};

// The moments a signal comes at: the key wait with the picture on the
// alternate screen (the terminal presenter), or with no presenter (only the
// tty's raw mode to give back).
struct Moment {
  const char* what;
  const char* display;
  bool picture;
};

TEST_F(HostileTerminal, EverySignalThatEndsTheProcessGivesTheTerminalBackAndEndsItBySelf) {
  std::vector<Moment> moments = {{"the key wait without a presenter", "none", false}};
#if MIRUKA_HAVE_CHAFA
  moments.insert(moments.begin(), Moment{"the key wait over the picture", "terminal", true});
#endif
  for (const Moment& moment : moments) {
    for (const SignalCase& signal_case : kEndingSignals) {
      SCOPED_TRACE(std::string("SIG") + signal_case.name + " at " + moment.what);
      Start(moment.display, "-i1 small.jpg");
      ASSERT_TRUE(WaitUntil([&] { return AtKeyWait() || Ended(); }, kRunLimit));
      ASSERT_FALSE(Ended()) << Status();
      if (moment.picture) {
        EXPECT_TRUE(OnAlternateScreen());
      }
      EXPECT_NE(PaneModes(), FirstLine(ReadFileBytes(dir_.File("stty.before"))));  // raw
      ASSERT_EQ(kill(pid_, signal_case.number), 0);
      ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kShortLimit));
      EXPECT_EQ(Status(), std::to_string(128 + signal_case.number));
      ExpectTerminalAsBefore();
    }
  }
}

#if MIRUKA_HAVE_CHAFA
TEST_F(HostileTerminal, CtrlZGivesTheTerminalBackAndTheReturnTakesItAgain) {
  if (!ProgramAvailable("bash")) GTEST_SKIP() << "bash is not installed";
  Start("terminal", "-i1 small.jpg", {}, true);
  ASSERT_TRUE(WaitUntil([&] { return AtKeyWait() || Ended(); }, kRunLimit));
  ASSERT_FALSE(Ended()) << Status();
  ASSERT_TRUE(OnAlternateScreen());
  const std::string raw_modes = PaneModes();
  ASSERT_NE(raw_modes, FirstLine(ReadFileBytes(dir_.File("stty.before"))));

  session_->SendKeys("C-z");
  ASSERT_TRUE(WaitUntil([&] { return FileExists(dir_.File("stopped")); }, kShortLimit));
  EXPECT_EQ(ProcessState(pid_), 'T');
  EXPECT_EQ(FirstLine(ReadFileBytes(dir_.File("stopped"))), std::to_string(128 + SIGTSTP));
  EXPECT_FALSE(OnAlternateScreen());
  EXPECT_TRUE(CursorShown());
  EXPECT_EQ(PaneModes(), FirstLine(ReadFileBytes(dir_.File("stty.before"))));

  WriteFileBytes(dir_.File("resume"), "");  // fg
  ASSERT_TRUE(WaitUntil([&] { return OnAlternateScreen(); }, kShortLimit));
  EXPECT_EQ(PaneModes(), raw_modes);
  // The picture is drawn again on the emptied alternate screen.
  EXPECT_TRUE(WaitUntil([&] { return PictureGlyphs(session_->Capture()) > 0; }, kShortLimit));
  // One key, without Enter: the key wait reads in raw mode again.
  session_->SendKeys("x");
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kShortLimit));
  EXPECT_EQ(Status(), "0");
  ExpectTerminalAsBefore();
}
#endif

TEST_F(HostileTerminal, WithoutTheNamedLocaleAUtf8NameStillGivesUtf8) {
  // No locale of this name is installed: its name decides.
  Start("none", "", {"LC_ALL", "LC_CTYPE", "LANG=zz_ZZ.UTF-8"});
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kRunLimit));
  EXPECT_EQ(Status(), "1");
  // "ＪＰＥＧビューア" in UTF-8.
  EXPECT_NE(session_->Capture().find("\xEF\xBC\xAA\xEF\xBC\xB0\xEF\xBC\xA5\xEF\xBC\xA7"),
            std::string::npos)
      << session_->Capture();
}

TEST_F(HostileTerminal, OnATerminalTheTextShowsAsItIsWrittenNotAtTheEnd) {
  if (!ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  // A picture large enough that its two passes read much: text kept for the
  // end would reach the terminal only once all of it has been read.
  ASSERT_TRUE(EncodeJpegFile(ToPnm(SyntheticPhoto(4000, 3000, 3, 9)), dir_.File("large.jpg"),
                             {"-quality", "90"}));
  const long long file_size = static_cast<long long>(fs::file_size(dir_.File("large.jpg")));
  // The terminal's output is stopped before the viewer starts (as Ctrl-S
  // stops it), so that its first write to the terminal waits right there:
  // the viewer is held at that point, however busy the machine is.
  Start("none", "-i1 large.jpg", {}, false,
        "python3 -c 'import termios; termios.tcflow(1, termios.TCOOFF)'");
  ASSERT_TRUE(WaitUntil([&] { return WaitChannel(pid_) == "wait_woken" || Ended(); }, kRunLimit));
  ASSERT_FALSE(Ended()) << session_->Capture();
  EXPECT_LT(BytesRead(pid_), file_size) << "the first text waited for the picture";
  // The output goes on.
  BoundedRun restart =
      RunBounded({"python3", "-c",
                  "import os, sys, termios; "
                  "termios.tcflow(os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY), termios.TCOON)",
                  session_->Format("#{pane_tty}")},
                 EnvironmentWith({}), "", kShortLimit);
  ASSERT_EQ(restart.exit_code, 0) << restart.errors;
  // "画像サイズ" in UTF-8.
  const std::string size_line = "\xE7\x94\xBB\xE5\x83\x8F\xE3\x82\xB5\xE3\x82\xA4\xE3\x82\xBA";
  EXPECT_TRUE(WaitUntil([&] { return session_->Capture().find(size_line) != std::string::npos; },
                        kRunLimit));
  ASSERT_TRUE(WaitUntil([&] { return AtKeyWait() || Ended(); }, kRunLimit));
  session_->SendKeys("Escape");
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kShortLimit));
  EXPECT_EQ(Status(), "0");
}

// ---------------------------------------------------------------------------
// Without a terminal: bounded runs.

class HostileRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EncodeJpegFile(ToPnm(SyntheticPhoto(96, 64, 3, 5)), dir_.File("small.jpg"),
                               {"-quality", "85"}));
  }

  // miruka through `sh -c "<prefix> exec miruka <arguments>"`.
  BoundedRun Run(const std::string& prefix, const std::string& arguments,
                 const std::vector<std::string>& environment = {},
                 const std::string& input = "\x1b") {
    std::vector<std::string> overrides = {"MIRUKA_SCREEN=" + screen_, "MIRUKA_DISPLAY=none",
                                          "MIRUKA_CONSOLE", "MIRUKA_SCREEN_SIZE"};
    overrides.insert(overrides.end(), environment.begin(), environment.end());
    return RunBounded({"sh", "-c", "cd " + dir_.path() + " && " + prefix + " exec " MIRUKA_BINARY
                                       " " + arguments},
                      EnvironmentWith(overrides), input, kRunLimit);
  }

  TempDir dir_;
  std::string screen_ = dir_.File("screen.png");
};

TEST_F(HostileRun, AnIgnoredInterruptStaysIgnored) {
  ChildProcess child({"sh", "-c",
                      "cd " + dir_.path() + " && echo $$ > pid.tmp && mv pid.tmp pid && "
                      "trap '' INT && exec " MIRUKA_BINARY " -i1 small.jpg"},
                     EnvironmentWith({"MIRUKA_SCREEN=" + screen_, "MIRUKA_DISPLAY=none"}), true);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(WaitUntil([&] { return FileExists(dir_.File("pid")); }, kShortLimit));
  int pid = std::atoi(ReadFileBytes(dir_.File("pid")).c_str());
  // The bell: the key wait has begun, break requests long enabled.
  ASSERT_TRUE(WaitUntil(
      [&] {
        child.Drain();
        return child.output().find('\a') != std::string::npos || !child.running();
      },
      kRunLimit));
  ASSERT_TRUE(child.running());
  ASSERT_EQ(kill(pid, SIGINT), 0);
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_TRUE(child.running());
  child.Write("x");
  child.CloseInput();
  ASSERT_TRUE(child.Wait(kShortLimit));
  EXPECT_EQ(child.exit_code(), 0);
}

TEST_F(HostileRun, ClosedStandardDescriptorsEndTheRunWithoutAHang) {
  fs::create_directories(dir_.File("blocked"));
  WriteFileBytes(dir_.File("blocked/file"), "x");
  struct DescriptorCase {
    const char* what;
    std::string redirections;
    std::string arguments;
    std::string screen;  // MIRUKA_SCREEN
    int exit_code;
  };
  const std::string unwritable = dir_.File("blocked/file/screen.png");
  const std::vector<DescriptorCase> cases = {
      {"all three closed, the screen file unwritable", "<&- >&- 2>&-", "-i0 small.jpg",
       unwritable, 4},
      {"all three closed", "<&- >&- 2>&-", "-i1 small.jpg", screen_, 0},
      {"standard input closed at the key wait", "<&-", "-i1 small.jpg", screen_, 0},
      {"standard output closed", ">&-", "-i0 small.jpg", screen_, 0},
  };
  std::vector<std::string> displays = {"none"};
  std::unique_ptr<VirtualDisplay> x_server;
  // The X and D-Bus libraries keep some memory until the process ends; a
  // sanitizer build must not count that as the viewer's leak.
  TempDir support;
  WriteFileBytes(support.File("lsan.supp"), "leak:libdbus-1.so\nleak:libX11.so\n");
#if MIRUKA_HAVE_SDL2
  if (ProgramAvailable("Xvfb")) {
    x_server = std::make_unique<VirtualDisplay>(1280, 1024);
    if (x_server->started()) displays.push_back("window");
  }
#endif
  for (const std::string& display : displays) {
    for (const DescriptorCase& c : cases) {
      // A window shown at the key wait waits for a key of its own: the end
      // of standard input does not answer it (PresentWindow shows that).
      if (display == "window" && c.arguments.rfind("-i0", 0) != 0) continue;
      SCOPED_TRACE(std::string(c.what) + ", MIRUKA_DISPLAY=" + display);
      std::vector<std::string> environment = {"MIRUKA_SCREEN=" + c.screen,
                                              "MIRUKA_DISPLAY=" + display,
                                              "LSAN_OPTIONS=suppressions=" +
                                                  support.File("lsan.supp")};
      if (x_server) environment.push_back("DISPLAY=" + x_server->name());
      BoundedRun run = RunBounded(
          {"sh", "-c", "cd " + dir_.path() + " && exec " MIRUKA_BINARY " " + c.arguments + " " +
                           c.redirections},
          EnvironmentWith(environment), "", milliseconds(30000));
      ASSERT_TRUE(run.finished) << "a hang";
      EXPECT_EQ(run.exit_code, c.exit_code) << run.errors;
      fs::remove(screen_);
    }
  }
  EXPECT_EQ(NamesIn(dir_.path()), (std::vector<std::string>{"blocked", "small.jpg"}));
  EXPECT_EQ(ReadFileBytes(dir_.File("blocked/file")), "x");
}

TEST_F(HostileRun, OddFilesAtTheScreenFilesPlaceAreNeverWaitedOnNorReplaced) {
  struct PlaceCase {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* note;
  };
  const std::vector<PlaceCase> cases = {
      {"a FIFO without a writer", [](const std::string& p) { mkfifo(p.c_str(), 0644); },
       "a FIFO (named pipe)"},
      {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       "a character device"},
      {"a PNG cut short (kept aside)",
       [](const std::string& p) { WriteFileBytes(p, "\x89PNG\r\n\x1A\nphoto"); },
       "is kept as"},
      {"a text file", [](const std::string& p) { WriteFileBytes(p, "my notes\n"); },
       "it is not a PNG file"},
  };
  const std::string plain = Run("", "-i0 small.jpg").output;
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(screen_);
    fs::remove(screen_ + ".unreadable");
    c.make(screen_);
    BoundedRun run = Run("", "-i0 small.jpg");
    ASSERT_TRUE(run.finished) << "a hang";
    EXPECT_EQ(run.output, plain);  // standard output as ever
    EXPECT_NE(run.errors.find(c.note), std::string::npos) << run.errors;
  }
}

TEST_F(HostileRun, MemoryLimitsEndWithTheShortageMessageAndExitCode4NeverBySignal) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
  bool shortage_seen = false;
  for (int kilobytes : {4000, 6500, 7000, 7500, 8000, 12000, 16000, 20000, 24000, 27000, 30000,
                        40000, 60000}) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
    BoundedRun run = Run("ulimit -v " + std::to_string(kilobytes) + " &&", "-i0 small.jpg");
    ASSERT_TRUE(run.finished);
    if (run.exit_code == 127 || run.exit_code == 126) continue;  // not even started
    ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 4)
        << "exit " << run.exit_code << ": " << run.errors;
    if (run.exit_code == 4 && run.output.find(kOutOfMemoryText) != std::string::npos) {
      shortage_seen = true;
    }
    if (run.exit_code == 4) {
      EXPECT_TRUE(run.output.find(kOutOfMemoryText) != std::string::npos ||
                  run.errors.find("screen file") != std::string::npos)
          << run.errors;
    }
  }
  EXPECT_TRUE(shortage_seen);
  for (const std::string& name : NamesIn(dir_.path())) {
    EXPECT_EQ(name.find(".miruka-"), std::string::npos) << name;
  }
}

TEST_F(HostileRun, AFileSizeLimitFailsTheWriteWithItsReasonAndKeepsTheOldFile) {
  // Noise draws a screen whose file is far larger than the limit.
  ASSERT_TRUE(EncodeJpegFile(ToPnm(SyntheticPhoto(1120, 750, 3, 21)), dir_.File("noise.jpg"),
                             {"-quality", "100"}));
  BoundedRun first = Run("", "-i0 noise.jpg");
  ASSERT_EQ(first.exit_code, 0) << first.errors;
  const std::string old_file = ReadFileBytes(screen_);
  ASSERT_GT(old_file.size(), 20000u);
  BoundedRun limited = Run("ulimit -f 16 &&", "-i0 -m1 noise.jpg");
  ASSERT_TRUE(limited.finished);
  EXPECT_EQ(limited.exit_code, 4) << limited.errors;
  EXPECT_EQ(limited.output, Run("", "-i0 -m1 noise.jpg", {"MIRUKA_SCREEN=/dev/null/x"}).output);
  EXPECT_NE(limited.errors.find("cannot write the screen file " + screen_ + ": File too large"),
            std::string::npos)
      << limited.errors;
  EXPECT_EQ(ReadFileBytes(screen_), old_file);
  EXPECT_EQ(NamesIn(dir_.path()),
            (std::vector<std::string>{"noise.jpg", "screen.png", "small.jpg"}));
}

}  // namespace
