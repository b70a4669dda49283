#include "platform/os/terminal_modes.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "platform/os/posix_io.h"

namespace {

constexpr int kMaxNesting = 4;
constexpr char kEnterAlternate[] = "\033[?1049h\033[?25l";
constexpr char kLeaveAlternate[] = "\033[?25h\033[?1049l";

struct SavedModes {
  int fd;
  termios modes;
};

// Plain static storage: the signal handlers read it.
SavedModes saved_modes[kMaxNesting];
volatile std::sig_atomic_t saved_count = 0;
volatile std::sig_atomic_t alternate_fd = -1;

void RestoreAtExit() { RestoreTerminalModes(); }

// SA_RESETHAND has put the default action back; the signal raised again is
// delivered as soon as this handler returns.
extern "C" void RestoreAndEnd(int signal_number) {
  int saved_errno = errno;
  RestoreTerminalModes();
  raise(signal_number);
  errno = saved_errno;
}

void GuardSignal(int signal_number) {
  struct sigaction current {};
  if (sigaction(signal_number, nullptr, &current) != 0) return;
  if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) return;
  struct sigaction action {};
  action.sa_handler = RestoreAndEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

bool EnterRawInput(int fd) {
  if (saved_count >= kMaxNesting) return false;
  // A process in the background must not touch the terminal's modes: the
  // system would stop it for trying.
  pid_t foreground = tcgetpgrp(fd);  // -1 for a terminal that is not ours to control
  if (foreground >= 0 && foreground != getpgrp()) return false;
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) return false;
  saved_modes[saved_count] = SavedModes{fd, modes};
  std::atomic_signal_fence(std::memory_order_seq_cst);
  saved_count = saved_count + 1;
  termios raw = modes;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
  return true;
}

void LeaveRawInput() {
  if (saved_count <= 0) return;
  const SavedModes& saved = saved_modes[saved_count - 1];
  tcsetattr(saved.fd, TCSANOW, &saved.modes);
  saved_count = saved_count - 1;
}

void ShowAlternateScreen(int fd, bool shown) {
  if (shown) {
    WriteAll(fd, kEnterAlternate, sizeof kEnterAlternate - 1);
    alternate_fd = fd;
    return;
  }
  if (alternate_fd < 0) return;
  alternate_fd = -1;
  WriteAll(fd, kLeaveAlternate, sizeof kLeaveAlternate - 1);
}

void RestoreTerminalModes() {
  int fd = alternate_fd;
  if (fd >= 0) {
    alternate_fd = -1;
    WriteAll(fd, kLeaveAlternate, sizeof kLeaveAlternate - 1);
  }
  while (saved_count > 0) {
    const SavedModes& saved = saved_modes[saved_count - 1];
    tcsetattr(saved.fd, TCSANOW, &saved.modes);
    saved_count = saved_count - 1;
  }
}

void GuardTerminalModes() {
  static bool guarded = false;
  if (guarded) return;
  guarded = true;
  std::atexit(RestoreAtExit);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) GuardSignal(signal_number);
}
