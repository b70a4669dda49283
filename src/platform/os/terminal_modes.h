// What the platform changes in the terminal: its input modes while a key is
// read or a capability is asked for, and the alternate screen while a
// picture fills it. Everything is undone on every way out of the process:
// ExitProcess, the end of the process (atexit) and a signal whose default
// action ends it (Ctrl-C before the viewer's handler is in force, SIGTERM,
// SIGHUP, SIGQUIT).
#pragma once

// Saves the modes of the terminal on `fd` and sets non-canonical, no-echo
// input (VMIN 1, VTIME 0); Ctrl-C stays a signal. false, and nothing to
// leave, when `fd` is not a terminal or the process is not in its
// foreground. Calls nest.
bool EnterRawInput(int fd);

// Back to the modes saved by the matching EnterRawInput.
void LeaveRawInput();

// The terminal on `fd` now shows its alternate screen with the cursor
// hidden (true), or its normal screen with the cursor (false); writes the
// sequence itself.
void ShowAlternateScreen(int fd, bool shown);

// Undoes whatever is still changed. Async-signal-safe.
void RestoreTerminalModes();

// Installs the restoring handlers (once): atexit, and the signals above
// where they still have their default action.
void GuardTerminalModes();
