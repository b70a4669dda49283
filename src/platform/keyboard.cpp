#include "keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console.h"
#include "interrupt.h"
#include "platform_state.h"

namespace {

// How long the bytes of one key (an escape sequence) may take to arrive.
constexpr int kKeySequenceMilliseconds = 30;
// What a key that sends a sequence (arrows, function keys) reads as: the
// first of the two characters of an MS-DOS extended key.
constexpr int kExtendedKeyPrefix = 0;

// The terminal in non-canonical, no-echo mode for as long as it lives; Ctrl-C
// stays a signal.
class RawTerminal {
 public:
  RawTerminal() {
    active_ = tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (!active_) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

bool InputReady(int milliseconds) {
  pollfd request{STDIN_FILENO, POLLIN, 0};
  return poll(&request, 1, milliseconds) > 0 && (request.revents & POLLIN) != 0;
}

// One byte of standard input; -1 at its end. A Ctrl-C that interrupts the
// read is acted on, and the read goes on.
int ReadInputByte() {
  for (;;) {
    unsigned char byte;
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) {
      ActOnPendingInterrupt();
      continue;
    }
    return -1;
  }
}

int ReadTerminalKey() {
  RawTerminal raw;
  int key = ReadInputByte();
  if (key < 0) return kEndOfInputKey;
  bool sequence = false;
  while (InputReady(kKeySequenceMilliseconds)) {
    if (ReadInputByte() < 0) break;
    sequence = true;
  }
  return (key == kEscapeKey && sequence) ? kExtendedKeyPrefix : key;
}

}  // namespace

bool KeyWaiting() {
  ActOnPendingInterrupt();
  PlatformState& p = Platform();
  if (p.keys != nullptr) return p.keys_waiting && p.next_key < p.keys->size();
  if (!isatty(STDIN_FILENO)) return false;
  RawTerminal raw;
  return InputReady(0);
}

int ReadKey() {
  ActOnPendingInterrupt();
  PlatformState& p = Platform();
  if (p.keys != nullptr) {
    if (p.next_key >= p.keys->size()) return kEndOfInputKey;
    return static_cast<unsigned char>((*p.keys)[p.next_key++]);
  }
  FlushConsole();
  if (isatty(STDIN_FILENO)) return ReadTerminalKey();
  int key = ReadInputByte();
  return key < 0 ? kEndOfInputKey : key;
}
