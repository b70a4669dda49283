// Where a test binary steps into the platform's services: one table of
// function pointers, every entry null in the viewer. Only the test and fuzz
// support fills it (tests/support/platform_control.cpp); the viewer never
// writes to it. A service asks its question below at the point where a test
// may step in; with the entry null, as in every normal run, the question
// costs one load and one test and gives the normal answer.
#pragma once

#include <cstddef>
#include <cstdint>

struct Registers;

struct PlatformHooks {
  // Takes console text (Shift-JIS) instead of standard output: true when taken.
  bool (*take_console_text)(const char* data, std::size_t size);
  // Called by ExitProcess, once the console is flushed and before anything
  // is given back; it may end the run by throwing instead of returning.
  void (*before_exit)(int exit_code);
  // Keys from elsewhere than standard input: whether they are, whether one
  // is waiting, and the next one (kEndOfInputKey after the last).
  bool (*keys_supplied)();
  bool (*supplied_key_waiting)();
  int (*take_supplied_key)();
  // Whether this far allocation, or this file read, is to fail.
  bool (*allocation_fails)();
  bool (*file_read_fails)();
  // Whether this BIOS call is to fail: then it has set the failure's
  // registers in `regs`.
  bool (*bios_call_fails)(uint8_t number, Registers& regs);
  // Whether the emulated screen lives in memory only: no screen file read or
  // written.
  bool (*screen_in_memory_only)();
  // Told of each descriptor a file replacement is about to sync to the disk
  // (the new file's).
  void (*before_sync)(int fd);
};

// Zero in the viewer: no entry set.
extern constinit PlatformHooks platform_hooks;

// true when the console's text is taken elsewhere; it has then taken `data`,
// and nothing goes to standard output.
inline bool ConsoleTextTaken(const char* data, std::size_t size) {
  return platform_hooks.take_console_text != nullptr && platform_hooks.take_console_text(data, size);
}

// Whether the keys come from elsewhere; then the next two answer for the
// keyboard.
inline bool KeysSupplied() {
  return platform_hooks.keys_supplied != nullptr && platform_hooks.keys_supplied();
}
inline bool SuppliedKeyWaiting() { return platform_hooks.supplied_key_waiting(); }
inline int TakeSuppliedKey() { return platform_hooks.take_supplied_key(); }

// Whether this far allocation is to fail.
inline bool AllocationFails() {
  return platform_hooks.allocation_fails != nullptr && platform_hooks.allocation_fails();
}

// Whether this file read is to report an error.
inline bool FileReadFails() {
  return platform_hooks.file_read_fails != nullptr && platform_hooks.file_read_fails();
}

// Whether the emulated screen lives in memory only for this run: no screen
// file is read or written (as if none existed and every write succeeded).
inline bool ScreenKeptInMemory() {
  return platform_hooks.screen_in_memory_only != nullptr && platform_hooks.screen_in_memory_only();
}

// When this BIOS call is one armed to fail: sets the failure's AH, DX and CX
// in `regs` and returns true; the call then does nothing else.
inline bool BiosFaultApplied(uint8_t number, Registers& regs) {
  return platform_hooks.bios_call_fails != nullptr && platform_hooks.bios_call_fails(number, regs);
}

// The descriptor `fd` is about to be synced to the disk.
inline void NoteSync(int fd) {
  if (platform_hooks.before_sync != nullptr) platform_hooks.before_sync(fd);
}

