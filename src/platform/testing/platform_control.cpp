#include "platform/testing/platform_control.h"

#include <csignal>
#include <cstddef>

#include "platform/machine/emulated_screen.h"
#include "platform/os/keyboard.h"
#include "platform/os/terminal_modes.h"
#include "platform/testing/platform_reset.h"
#include "platform/testing/test_seam.h"

namespace {

struct BiosFault {
  bool armed = false;
  uint8_t number = 0;
  uint8_t function = 0;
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
};

TestControls& Controls() {
  static TestControls controls;
  return controls;
}

// The controls, about to be changed: the services start asking.
TestControls& ControlsToSet() {
  test_seam_detail::controls_set = true;
  return Controls();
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

}  // namespace

// ---------------------------------------------------------------------------
// What the services ask (test_seam.h)

bool test_seam_detail::controls_set = false;

bool test_seam_detail::TakeConsoleText(const char* data, std::size_t size) {
  std::string* sink = Controls().console_sink;
  if (sink == nullptr) return false;
  sink->append(data, size);
  return true;
}

bool test_seam_detail::ExitCaptured() { return Controls().capture_exit; }

bool test_seam_detail::KeysSupplied() { return Controls().keys != nullptr; }

bool test_seam_detail::SuppliedKeyWaiting() {
  if (InterruptSignalAtThisKeyCheck()) return false;
  const TestControls& c = Controls();
  return c.keys_waiting && c.next_key < c.keys->size();
}

int test_seam_detail::TakeSuppliedKey() {
  if (InterruptSignalAtThisKeyCheck()) return kBreakKey;  // the read the signal interrupted
  TestControls& c = Controls();
  if (c.next_key >= c.keys->size()) return kEndOfInputKey;
  return static_cast<unsigned char>((*c.keys)[c.next_key++]);
}

bool test_seam_detail::AllocationFails() {
  return ConsumeFailureCountdown(Controls().allocations_before_failure);
}

bool test_seam_detail::FileReadFails() {
  return ConsumeFailureCountdown(Controls().reads_before_failure);
}

bool test_seam_detail::ScreenKeptInMemory() { return Controls().screen_in_memory; }

bool test_seam_detail::ApplyBiosFault(uint8_t number, Registers& regs) {
  BiosFault& fault = Controls().bios_fault;
  if (!fault.armed || fault.number != number || fault.function != regs.ah()) return false;
  fault.armed = false;
  regs.set_ah(fault.returned_ah);
  regs.dx = fault.dx;
  regs.cx = fault.cx;
  return true;
}

// ---------------------------------------------------------------------------
// What the tests set (platform_control.h)

void ResetTestControls() {
  Controls() = TestControls{};
  test_seam_detail::controls_set = false;
}

void ResetPlatform() {
  ResetPresentation();
  RestoreTerminalModes();
  ResetConsole();
  ResetInterruptHandling();
  ReleaseAllFarMemory();
  CloseAllFiles();
  ResetTestControls();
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

void FailNextBiosCall(uint8_t number, uint8_t function, uint8_t returned_ah, uint16_t dx,
                      uint16_t cx) {
  ControlsToSet().bios_fault = BiosFault{true, number, function, returned_ah, dx, cx};
}
