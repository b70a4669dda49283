#include "platform_control.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "platform/machine/bios.h"
#include "platform/machine/emulated_screen.h"
#include "platform/os/keyboard.h"
#include "platform/os/platform_hooks.h"
#include "platform/os/platform_reset.h"
#include "platform/os/terminal_modes.h"

namespace {

struct BiosFault {
  bool armed = false;
  uint8_t number = 0;
  uint8_t function = 0;
  int earlier_calls = 0;  // calls of the function let through before the one that fails
  uint8_t returned_ah = 0;
  uint16_t dx = 0;
  uint16_t cx = 0;
};

// Every control off: the services behave as in a normal run.
struct TestControls {
  std::string* console_sink = nullptr;  // captured output, or nullptr
  bool capture_exit = false;

  const std::string* keys = nullptr;  // supplied keys, or nullptr for standard input
  std::size_t next_key = 0;
  bool keys_waiting = false;

  int allocations_before_failure = -1;
  int reads_before_failure = -1;
  BiosFault bios_fault;
  bool screen_in_memory = false;

  int key_checks_before_signal = -1;  // the key check that raises SIGINT, or -1
  void (*interrupt_handler_at_start)(int) = SIG_DFL;
  int key_checks_before_stop = -1;    // the key check that raises SIGTSTP, or -1

  std::function<void(int)> sync_watcher;
};

TestControls& Controls() {
  static TestControls controls;
  return controls;
}

// Counts down a "fail after n successes" control: true when this call fails.
bool ConsumeFailureCountdown(int& countdown) {
  if (countdown < 0) return false;
  if (countdown == 0) {
    countdown = -1;
    return true;
  }
  --countdown;
  return false;
}

// The key check a test chose raises SIGINT, as Ctrl-C typed then would, when
// the viewer's own handler is in force (another handler than the one the
// control found: break requests are enabled); before that, Ctrl-C would end
// the process, so nothing happens. true when the signal was raised.
bool InterruptSignalAtThisKeyCheck() {
  TestControls& c = Controls();
  if (!ConsumeFailureCountdown(c.key_checks_before_signal)) return false;
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) != 0) return false;
  if (current.sa_handler == c.interrupt_handler_at_start || current.sa_handler == SIG_DFL ||
      current.sa_handler == SIG_IGN) {
    return false;
  }
  raise(SIGINT);
  return true;
}

// Whether the bytes of a /proc/<pid>/stat say the process is stopped by a
// signal (T; not t, the stop of a tracer such as LeakSanitizer's, which a
// SIGCONT would disturb): the state follows the last ')', which closes the
// command's name.
bool StatSaysStopped(const char* line, ssize_t size) {
  ssize_t close_paren = -1;
  for (ssize_t i = 0; i < size; ++i) {
    if (line[i] == ')') close_paren = i;
  }
  return close_paren >= 0 && close_paren + 2 < size && line[close_paren + 2] == 'T';
}

ssize_t ReadStat(const char* path, char (&line)[256]) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t got = read(fd, line, sizeof line);
  close(fd);
  return got;
}

constexpr char kStopComing = 1;  // on the helper's pipe: a SIGTSTP is raised now
constexpr char kStopOver = 2;    // the raise has returned: stopped and continued, or not stopped

// The process that continues this one after a stop: forked once, at the
// first stop, it waits on its pipe for kStopComing, then for this process to
// stop, and sends SIGCONT, as fg would; kStopOver ends the wait (a stop the
// system discards, as in an orphaned process group, never comes). It ends
// with this process (its pipe closes). Only async-signal-safe calls in it:
// the parent has threads. Returns the pipe's writing end, or -1.
int ContinuingProcess() {
  static int request = -1;
  if (request >= 0) return request;
  const pid_t parent = getpid();
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(parent));
  int ends[2];
  if (pipe(ends) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return -1;
  }
  if (child == 0) {
    close(ends[1]);
    for (int fd = 0; fd < 3; ++fd) close(fd);  // no one waits on this process's output
    char line[256];
    char byte;
    while (read(ends[0], &byte, 1) == 1) {
      if (byte != kStopComing) continue;
      for (;;) {
        if (StatSaysStopped(line, ReadStat(path, line))) {
          kill(parent, SIGCONT);
          break;
        }
        pollfd over{ends[0], POLLIN, 0};
        if (poll(&over, 1, 0) > 0) break;  // kStopOver: no stop came
        usleep(50);
      }
    }
    _exit(0);
  }
  close(ends[0]);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  request = ends[1];
  return request;
}

// The key check a test chose stops the process with SIGTSTP, as Ctrl-Z typed
// then would, when the platform's handler for it is in force (the start-up
// installed it); ContinuingProcess continues it once it has stopped.
void StopAtThisKeyCheck() {
  TestControls& c = Controls();
  if (!ConsumeFailureCountdown(c.key_checks_before_stop)) return;
  struct sigaction current {};
  if (sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler == SIG_DFL ||
      current.sa_handler == SIG_IGN) {
    return;
  }
  const int request = ContinuingProcess();
  if (request < 0 || write(request, &kStopComing, 1) != 1) return;
  raise(SIGTSTP);
  if (write(request, &kStopOver, 1) != 1) return;
}

// ---------------------------------------------------------------------------
// What the services ask, through the platform's hook table

bool TakeConsoleText(const char* data, std::size_t size) {
  std::string* sink = Controls().console_sink;
  if (sink == nullptr) return false;
  sink->append(data, size);
  return true;
}

void BeforeExit(int exit_code) {
  if (Controls().capture_exit) throw ProcessExitRequest{exit_code};
}

bool KeysFromTheTest() { return Controls().keys != nullptr; }

bool SuppliedKeyReady() {
  StopAtThisKeyCheck();
  if (InterruptSignalAtThisKeyCheck()) return false;
  const TestControls& c = Controls();
  return c.keys_waiting && c.next_key < c.keys->size();
}

int NextSuppliedKey() {
  StopAtThisKeyCheck();
  if (InterruptSignalAtThisKeyCheck()) return kBreakKey;  // the read the signal interrupted
  TestControls& c = Controls();
  if (c.next_key >= c.keys->size()) return kEndOfInputKey;
  return static_cast<unsigned char>((*c.keys)[c.next_key++]);
}

bool AllocationToFail() { return ConsumeFailureCountdown(Controls().allocations_before_failure); }

bool FileReadToFail() { return ConsumeFailureCountdown(Controls().reads_before_failure); }

bool ScreenInMemoryOnly() { return Controls().screen_in_memory; }

bool BiosCallToFail(uint8_t number, Registers& regs) {
  BiosFault& fault = Controls().bios_fault;
  if (!fault.armed || fault.number != number || fault.function != regs.ah()) return false;
  if (fault.earlier_calls > 0) {
    --fault.earlier_calls;
    return false;
  }
  fault.armed = false;
  regs.set_ah(fault.returned_ah);
  regs.dx = fault.dx;
  regs.cx = fault.cx;
  return true;
}

void BeforeSync(int fd) {
  if (Controls().sync_watcher) Controls().sync_watcher(fd);
}

// The controls, about to be changed: the services start asking them.
TestControls& ControlsToSet() {
  platform_hooks.take_console_text = TakeConsoleText;
  platform_hooks.before_exit = BeforeExit;
  platform_hooks.keys_supplied = KeysFromTheTest;
  platform_hooks.supplied_key_waiting = SuppliedKeyReady;
  platform_hooks.take_supplied_key = NextSuppliedKey;
  platform_hooks.allocation_fails = AllocationToFail;
  platform_hooks.file_read_fails = FileReadToFail;
  platform_hooks.screen_in_memory_only = ScreenInMemoryOnly;
  platform_hooks.bios_call_fails = BiosCallToFail;
  platform_hooks.before_sync = BeforeSync;
  return Controls();
}

}  // namespace

// ---------------------------------------------------------------------------
// What the tests set (platform_control.h)

void ResetPlatform() {
  ResetPresentation();
  RestoreTerminalModes();
  ResetConsole();
  ResetInterruptHandling();
  ReleaseAllFarMemory();
  CloseAllFiles();
  ResetKeyInput();
  Controls() = TestControls{};
  platform_hooks = PlatformHooks{};
  ResetEmulatedScreen();
}

void CaptureConsole(std::string* sink) { ControlsToSet().console_sink = sink; }

void CaptureExit(bool capture) { ControlsToSet().capture_exit = capture; }

void SupplyKeys(const std::string* keys, bool waiting) {
  TestControls& c = ControlsToSet();
  c.keys = keys;
  c.next_key = 0;
  c.keys_waiting = waiting;
}

void FailAllocationAfter(int successful) {
  ControlsToSet().allocations_before_failure = successful;
}

void FailFileReadAfter(int successful) { ControlsToSet().reads_before_failure = successful; }

void KeepScreenInMemory(bool in_memory) { ControlsToSet().screen_in_memory = in_memory; }

void RaiseInterruptSignalAtKeyCheck(int earlier_checks) {
  TestControls& c = ControlsToSet();
  c.key_checks_before_signal = earlier_checks;
  struct sigaction current {};
  c.interrupt_handler_at_start = sigaction(SIGINT, nullptr, &current) == 0 ? current.sa_handler : SIG_DFL;
}

void StopProcessAtKeyCheck(int earlier_checks) {
  ControlsToSet().key_checks_before_stop = earlier_checks;
}

void FailNextBiosCall(uint8_t number, uint8_t function, uint8_t returned_ah, uint16_t dx,
                      uint16_t cx) {
  FailBiosCallAfter(number, function, 0, returned_ah, dx, cx);
}

void FailBiosCallAfter(uint8_t number, uint8_t function, int earlier_calls, uint8_t returned_ah,
                       uint16_t dx, uint16_t cx) {
  ControlsToSet().bios_fault = BiosFault{true, number, function, earlier_calls, returned_ah, dx, cx};
}

void WatchSyncs(std::function<void(int fd)> watcher) {
  ControlsToSet().sync_watcher = std::move(watcher);
}
