#include "platform/testing/platform_control.h"

#include "platform/machine/emulated_screen.h"
#include "platform/os/terminal_modes.h"
#include "platform/testing/platform_state.h"

PlatformState& Platform() {
  static PlatformState state;
  return state;
}

void ResetPlatform() {
  PlatformState& p = Platform();
  ResetPresentation();
  RestoreTerminalModes();
  ResetConsole();
  ResetInterruptHandling();
  ReleaseAllFarMemory();
  CloseAllFiles();
  p = PlatformState{};
  ResetEmulatedScreen();
}

void CaptureConsole(std::string* sink) { Platform().console_sink = sink; }

void CaptureExit(bool capture) { Platform().capture_exit = capture; }

void SupplyKeys(const std::string* keys, bool waiting) {
  PlatformState& p = Platform();
  p.keys = keys;
  p.next_key = 0;
  p.keys_waiting = waiting;
}

void FailAllocationAfter(int successful) { Platform().allocations_before_failure = successful; }

void FailFileReadAfter(int successful) { Platform().reads_before_failure = successful; }

void FailNextBiosCall(uint8_t number, uint8_t function, uint8_t returned_ah, uint16_t dx,
                      uint16_t cx) {
  Platform().bios_fault = BiosFault{true, number, function, returned_ah, dx, cx};
}
