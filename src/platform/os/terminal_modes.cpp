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

// Every signal whose default action ends the process. SIGXFSZ is ignored by
// the platform from the start (a write past the file-size limit fails and
// takes the normal failed-write path) and is guarded only should it not be.
constexpr int kEndingSignals[] = {
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGABRT, SIGALRM, SIGBUS,    SIGFPE,  SIGILL, SIGIO,
    SIGPIPE, SIGPROF, SIGSEGV, SIGSYS,  SIGTRAP, SIGUSR1, SIGUSR2, SIGVTALRM, SIGXCPU, SIGXFSZ,
};

struct SavedModes {
  int fd;
  termios modes;  // as they were before EnterRawInput
  termios raw;    // as EnterRawInput set them
};

// Plain static storage: the signal handlers read it.
SavedModes saved_modes[kMaxNesting];
volatile std::sig_atomic_t saved_count = 0;
volatile std::sig_atomic_t alternate_fd = -1;
volatile std::sig_atomic_t terminal_resumed = 0;

void RestoreAtExit() { RestoreTerminalModes(); }

// SA_RESETHAND has put the default action back; the signal raised again is
// delivered as soon as this handler returns (a fault signal also comes back
// when the faulting instruction runs again).
extern "C" void RestoreAndEnd(int signal_number) {
  int saved_errno = errno;
  RestoreTerminalModes();
  raise(signal_number);
  errno = saved_errno;
}

bool InForeground(int fd) {
  pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

// Ctrl-Z: the terminal as the shell wants it, the stop itself by the
// default action, and once the process continues (fg) the modes and the
// alternate screen of before, when the process is in the foreground again.
// A stop for reading or writing the terminal from the background (SIGTTIN,
// SIGTTOU) leaves the terminal to the shell that has it.
extern "C" void RestoreAndStop(int signal_number) {
  int saved_errno = errno;
  int alternate = alternate_fd;
  int count = saved_count;
  if (alternate >= 0 && InForeground(alternate)) {
    WriteAll(alternate, kLeaveAlternate, sizeof kLeaveAlternate - 1);
  }
  for (int i = count - 1; i >= 0; --i) {
    if (InForeground(saved_modes[i].fd)) {
      tcsetattr(saved_modes[i].fd, TCSANOW, &saved_modes[i].modes);
    }
  }

  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(signal_number, &stop, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &only, &before);
  raise(signal_number);  // stops here until SIGCONT
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(signal_number, &ours, nullptr);

  if (count > 0 && InForeground(saved_modes[count - 1].fd)) {
    tcsetattr(saved_modes[count - 1].fd, TCSANOW, &saved_modes[count - 1].raw);
  }
  if (alternate >= 0 && InForeground(alternate)) {
    WriteAll(alternate, kEnterAlternate, sizeof kEnterAlternate - 1);
  }
  terminal_resumed = 1;
  errno = saved_errno;
}

// Whether the signal still has its default action (not ignored, no handler
// of someone else's, such as a sanitizer's).
bool HasDefaultAction(int signal_number) {
  struct sigaction current {};
  if (sigaction(signal_number, nullptr, &current) != 0) return false;
  return current.sa_handler == SIG_DFL && (current.sa_flags & SA_SIGINFO) == 0;
}

void Guard(int signal_number, void (*handler)(int), int flags) {
  if (!HasDefaultAction(signal_number)) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);  // no other signal runs a handler meanwhile
  action.sa_flags = flags;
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
  termios raw = modes;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  saved_modes[saved_count] = SavedModes{fd, modes, raw};
  std::atomic_signal_fence(std::memory_order_seq_cst);
  saved_count = saved_count + 1;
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
  for (int signal_number : kEndingSignals) Guard(signal_number, RestoreAndEnd, SA_RESETHAND);
  // SA_RESTART: a stop in the middle of a file write must not fail it.
  for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    Guard(signal_number, RestoreAndStop, SA_RESTART);
  }
}

bool TakeTerminalResumed() {
  if (terminal_resumed == 0) return false;
  terminal_resumed = 0;
  return true;
}
