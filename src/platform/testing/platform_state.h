// The platform layer's own state: what stands in for MS-DOS's and the
// machine's, and the controls that tests set (platform_control.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct BiosFault {
  bool armed;
  uint8_t number;
  uint8_t function;
  uint8_t returned_ah;
  uint16_t dx;
  uint16_t cx;
};

struct PlatformState {
  std::string* console_sink = nullptr;  // captured output, or nullptr
  std::string console_pending;          // bytes not yet written to standard output
  bool capture_exit = false;

  const std::string* keys = nullptr;  // supplied keys, or nullptr for standard input
  std::size_t next_key = 0;
  bool keys_waiting = false;

  int allocations_before_failure = -1;
  int reads_before_failure = -1;
  BiosFault bios_fault{};

  void (*interrupt_handler)() = nullptr;
};

PlatformState& Platform();

// What the end of a process gives back: far memory and open files.
void ReleaseAllFarMemory();
void CloseAllFiles();

// Ctrl-C back to the system's default effect, nothing pending.
void ResetInterruptHandling();

// Shift-JIS unchanged to standard output, nothing held back (console.cpp).
void ResetConsole();

// Stops the presenter (the window or the terminal's alternate screen goes)
// and detaches from the emulated screen what StartPresentation attached; the
// picture being shown brings nothing up afterwards (presenter.cpp).
void ResetPresentation();

// Counts down a "fail after n successes" control: true when this call fails.
inline bool ConsumeFailureCountdown(int& countdown) {
  if (countdown < 0) return false;
  if (countdown == 0) {
    countdown = -1;
    return true;
  }
  --countdown;
  return false;
}
