// Where the platform's services meet the test controls (platform_control.h).
// A service asks one of the questions below at the point a test may step in;
// while no test has set a control (every normal run) each question costs one
// flag test and gives the normal answer. What the controls do is written in
// platform_control.cpp and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine/bios.h"

// Thrown by ExitProcess while exits are captured.
struct ProcessExitRequest {
  int exit_code;
};

namespace test_seam_detail {

// Set by the first control a test sets; cleared by ResetPlatform.
extern bool controls_set;

bool TakeConsoleText(const char* data, std::size_t size);
bool ExitCaptured();
bool KeysSupplied();
bool SuppliedKeyWaiting();
int TakeSuppliedKey();
bool AllocationFails();
bool FileReadFails();
bool ApplyBiosFault(uint8_t number, Registers& regs);
bool ScreenKeptInMemory();

}  // namespace test_seam_detail

// true when a test collects the console's text; it has then taken `data`,
// and nothing goes to standard output.
inline bool ConsoleTextCaptured(const char* data, std::size_t size) {
  return test_seam_detail::controls_set && test_seam_detail::TakeConsoleText(data, size);
}

// Whether ExitProcess throws ProcessExitRequest instead of ending the process.
inline bool ExitCaptured() {
  return test_seam_detail::controls_set && test_seam_detail::ExitCaptured();
}

// Whether the keys come from the test; then the next two answer for the
// keyboard.
inline bool KeysSupplied() {
  return test_seam_detail::controls_set && test_seam_detail::KeysSupplied();
}
inline bool SuppliedKeyWaiting() { return test_seam_detail::SuppliedKeyWaiting(); }
// The next supplied key; kEndOfInputKey after the last.
inline int TakeSuppliedKey() { return test_seam_detail::TakeSuppliedKey(); }

// Whether this far allocation is to fail.
inline bool AllocationFails() {
  return test_seam_detail::controls_set && test_seam_detail::AllocationFails();
}

// Whether the emulated screen lives in memory only for this run: no screen
// file is read or written (as if none existed and every write succeeded).
inline bool ScreenKeptInMemory() {
  return test_seam_detail::controls_set && test_seam_detail::ScreenKeptInMemory();
}

// Whether this file read is to report an error.
inline bool FileReadFails() {
  return test_seam_detail::controls_set && test_seam_detail::FileReadFails();
}

// When this BIOS call is the one a test armed to fail: sets the failure's
// AH, DX and CX in `regs` and returns true; the call then does nothing else.
inline bool BiosFaultApplied(uint8_t number, Registers& regs) {
  return test_seam_detail::controls_set && test_seam_detail::ApplyBiosFault(number, regs);
}
