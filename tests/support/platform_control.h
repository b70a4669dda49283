// Controls of the platform layer for tests and fuzzers: capture what the
// viewer prints, end a run by an exception instead of exiting, supply keys,
// make allocations, file reads or BIOS calls fail on demand and watch the
// syncs of a file replacement. They reach the services through the
// platform's hook table (platform/os/platform_hooks.h), which the first
// control set fills and ResetPlatform empties; the viewer itself never fills
// it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/os/interrupt.h"  // RaiseInterrupt: as if Ctrl-C had been pressed

// Thrown by ExitProcess while exits are captured.
struct ProcessExitRequest {
  int exit_code;
};

// Puts the whole platform back to its state before the first call, as a new
// process finds it: every control off, the console, presenter, terminal
// modes, Ctrl-C handling, far memory and open files as platform_reset.h
// describes, and the emulated screen at its power-on state; the hook table
// empty again.
void ResetPlatform();

// Console output is appended to *sink instead of standard output (nullptr:
// standard output again).
void CaptureConsole(std::string* sink);

// ExitProcess throws ProcessExitRequest instead of ending the process.
void CaptureExit(bool capture);

// Keys come from *keys, one byte each, instead of standard input; at their
// end ReadKey gives kEndOfInputKey. KeyWaiting reports the keys as waiting
// only when `waiting` is set.
void SupplyKeys(const std::string* keys, bool waiting);

// The allocation after `successful` further successful ones fails (-1: none).
void FailAllocationAfter(int successful);

// The file read after `successful` further successful ones reports an error
// (-1: none).
void FailFileReadAfter(int successful);

// The emulated screen lives in memory only: no screen file is read or
// written (fuzzing: no PNG per run, nothing carried to the next input).
void KeepScreenInMemory(bool in_memory);

// With keys supplied, the key check (a poll or a read) after `earlier_checks`
// further ones raises SIGINT, as Ctrl-C typed at that moment, provided break
// requests are enabled then (the viewer's handler is in force); the read it
// interrupts gives kBreakKey. -1: none. The handler in force when this is
// called counts as no break request (set it after any start-up).
void RaiseInterruptSignalAtKeyCheck(int earlier_checks);

// With keys supplied, the key check after `earlier_checks` further ones
// stops the process with SIGTSTP, as Ctrl-Z typed at that moment, provided
// the start-up has installed the platform's handler for it; a child process
// (forked at the first stop, living as long as this one) continues it with
// SIGCONT as soon as it has stopped, as fg would. -1: none.
void StopProcessAtKeyCheck(int earlier_checks);

// The next call of BIOS function `function` (AH) of interrupt `number`
// returns AH = returned_ah with DX and CX as given.
void FailNextBiosCall(uint8_t number, uint8_t function, uint8_t returned_ah, uint16_t dx,
                      uint16_t cx);

// The same for the call of that function after `earlier_calls` further ones.
void FailBiosCallAfter(uint8_t number, uint8_t function, int earlier_calls, uint8_t returned_ah,
                       uint16_t dx, uint16_t cx);

// `watcher` is told of each descriptor a file replacement is about to sync
// to the disk (an empty one: none is).
void WatchSyncs(std::function<void(int fd)> watcher);
