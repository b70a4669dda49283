#include "platform/os/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/machine/emulated_screen.h"
#include "platform/os/console.h"
#include "platform/os/diagnostic.h"
#include "platform/os/interrupt.h"
#include "platform/os/platform_hooks.h"
#include "platform/os/platform_reset.h"
#include "platform/os/terminal_modes.h"
#include "platform/present/presenter.h"

namespace {

// How long the bytes of one key (an escape sequence) may take to arrive.
constexpr int kKeySequenceMilliseconds = 30;
// How long the key wait watches standard input before the window's turn.
constexpr int kWindowTurnMilliseconds = 10;

// Where keys are read: standard input, the controlling terminal, or nothing
// (-1) (KeepKeysOffStandardInput).
int key_input = STDIN_FILENO;

// Standard input in non-canonical, no-echo mode for as long as it lives,
// when it is a terminal; Ctrl-C stays a signal. Should the process end
// meanwhile, ExitProcess puts the modes back (terminal_modes.h).
class RawTerminal {
 public:
  RawTerminal() : active_(key_input >= 0 && EnterRawInput(key_input)) {}
  ~RawTerminal() {
    if (active_) LeaveRawInput();
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  bool active_;
};

// After a stop from the terminal (Ctrl-Z, then fg) the alternate screen is
// empty again: the presenter is told that the whole screen is to be shown
// and shows it now.
void RedrawAfterResume() {
  if (!TakeTerminalResumed()) return;
  AttachScreenObserver(TheScreen().observer);
  ShowPresentationNow();
}

// Whether a read of standard input would not block: a byte, its end, or a
// descriptor that gives nothing any more (an error, closed, invalid), which
// the read then reports as the end.
bool InputReady(int milliseconds) {
  pollfd request{key_input, POLLIN, 0};
  return poll(&request, 1, milliseconds) > 0 &&
         (request.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

constexpr int kInputEnd = -1;
constexpr int kInputBreak = -2;

// Waits without bound for standard input, as poll does; fails with EINTR
// when a signal interrupts the wait, or at once when a Ctrl-C is already
// pending. SIGINT is held back from the look at the pending Ctrl-C until the
// wait has begun, so that one coming between the two interrupts the wait
// instead of being noticed only at the next key.
int WaitForInput(pollfd& request) {
  sigset_t interrupt;
  sigset_t before;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, &before);
  int ready = -1;
  int error = EINTR;
  if (!BreakPending()) {
    ready = ppoll(&request, 1, nullptr, &before);
    error = errno;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return ready;
}

// One byte of standard input; kInputEnd at its end. A Ctrl-C that
// interrupts the read ends it with kInputBreak once break requests are
// enabled; otherwise the read goes on.
int ReadInputByte() {
  for (;;) {
    // The wait itself in ppoll, which a signal always interrupts: Ctrl-C and
    // the return from a stop are acted on while no key comes.
    pollfd request{key_input, POLLIN, 0};
    if (WaitForInput(request) < 0 && errno == EINTR) {
      if (BreakPending()) return kInputBreak;
      RedrawAfterResume();
      ShowPresentationNow();  // a resize (SIGWINCH) is fitted at once
      continue;
    }
    unsigned char byte;
    ssize_t got = read(key_input, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) {
      if (BreakPending()) return kInputBreak;
      continue;
    }
    return kInputEnd;
  }
}

// What a byte read gives as a key: the end of input is a key other than ESC.
int KeyOfInput(int byte) {
  if (byte == kInputBreak) return kBreakKey;
  return byte < 0 ? kEndOfInputKey : byte;
}

// One key from a terminal in raw mode: its bytes, ESC and more being an
// extended key.
int ReadTerminalKey() {
  int key = ReadInputByte();
  if (key < 0) return KeyOfInput(key);
  bool sequence = false;
  while (InputReady(kKeySequenceMilliseconds)) {
    int more = ReadInputByte();
    if (more == kInputBreak) return kBreakKey;
    if (more < 0) break;
    sequence = true;
  }
  return (key == kEscapeKey && sequence) ? kExtendedKeyPrefix : key;
}

int ReadStandardInputKey(bool terminal) {
  if (key_input < 0) return kEndOfInputKey;
  if (terminal) return ReadTerminalKey();
  return KeyOfInput(ReadInputByte());
}

// Nothing is left to give the key: the run ends, the picture kept.
int NoKeySource() {
  ReportPlatformProblem(
      "the window is gone and standard input is not a terminal: no key can answer the bell; "
      "the picture stays in the screen file");
  return kNoKeySourceKey;
}

// A key from standard input that is not a terminal once no window gives
// keys any more: its next byte; its end leaves nothing to wait for.
int ByteOrNoKeySource() {
  int byte = ReadInputByte();
  return byte == kInputEnd ? NoKeySource() : KeyOfInput(byte);
}

// The key wait while a window shows the screen: keys come from the window
// or standard input, whichever has one first; closing the window keeps the
// picture, as ESC does. Standard input that is not a terminal (a launcher's
// /dev/null, a pipe) gives its bytes as keys, but its end is no key while
// the window can still give one. When the window's display goes away, the
// wait goes on with standard input alone.
int WaitForKeyFromAnySource(bool terminal) {
  bool input_open = true;
  for (;;) {
    RedrawAfterResume();
    ServicePresentation();
    if (TakePresentationCloseRequest()) return kEscapeKey;
    int key = TakePresentationKey();
    if (key >= 0) return key;
    if (BreakPending()) return kBreakKey;
    if (!PresentationHasKeys()) {
      if (terminal) return ReadTerminalKey();
      return input_open ? ByteOrNoKeySource() : NoKeySource();
    }
    if (!input_open) {
      poll(nullptr, 0, kWindowTurnMilliseconds);  // the window's turn; Ctrl-C cuts it short
    } else if (InputReady(kWindowTurnMilliseconds)) {
      if (terminal) return ReadTerminalKey();
      int byte = ReadInputByte();
      if (byte != kInputEnd) return KeyOfInput(byte);
      input_open = false;
    }
  }
}

// Where the key of the key wait comes from.
int WaitForKey(bool terminal) {
  if (PresentationHasKeys()) return WaitForKeyFromAnySource(terminal);
  if (!terminal && PresentationLost()) return ByteOrNoKeySource();
  return ReadStandardInputKey(terminal);
}

// The window's title shows the key wait while it lasts.
class KeyWaitSign {
 public:
  KeyWaitSign() { MarkPresentationKeyWait(true); }
  ~KeyWaitSign() { MarkPresentationKeyWait(false); }
  KeyWaitSign(const KeyWaitSign&) = delete;
  KeyWaitSign& operator=(const KeyWaitSign&) = delete;
};

// A key wait at a terminal whose output goes elsewhere (piped into another
// program) with nothing showing the picture would wait without a word: a
// note says what it waits for.
void NoteUnseenKeyWait(bool terminal) {
  if (!terminal || isatty(STDOUT_FILENO) == 1 || PresentationShown() || InputReady(0)) return;
  ReportPlatformProblem(
      "waiting for a key: ESC keeps the picture, any other key clears it");
}

}  // namespace

bool KeyWaiting() {
  // The presenter's turn comes first: a window closed while the picture is
  // drawn is Ctrl-C, acted on right here.
  RedrawAfterResume();
  ServicePresentation();
  if (TakePresentationCloseRequest()) RaiseInterrupt();
  if (BreakPending()) return false;
  if (KeysSupplied()) return SuppliedKeyWaiting();
  if (PresentationKeyReady()) return true;
  if (key_input < 0 || !isatty(key_input)) return false;
  RawTerminal raw;
  return InputReady(0);
}

int ReadKey() {
  if (BreakPending()) return kBreakKey;
  if (KeysSupplied()) return TakeSuppliedKey();
  FlushConsole();
  ShowPresentationNow();
  bool terminal = key_input >= 0 && isatty(key_input) == 1;
  RawTerminal raw;
  KeyWaitSign sign;
  NoteUnseenKeyWait(terminal);
  return WaitForKey(terminal);
}

void KeepKeysOffStandardInput() {
  if (key_input != STDIN_FILENO) return;
  key_input = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
}

void ResetKeyInput() {
  if (key_input > STDERR_FILENO) close(key_input);
  key_input = STDIN_FILENO;
}
