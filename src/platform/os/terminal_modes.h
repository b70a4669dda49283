// What the platform changes in the terminal: its input modes while a key is
// read or a capability is asked for, and the alternate screen while a
// picture fills it. Everything is undone on every way out of the process:
// ExitProcess, the end of the process (atexit) and every signal whose
// default action ends it (Ctrl-C before the viewer's handler is in force,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGALRM, SIGUSR1, SIGXCPU, a
// fault signal, ...), after which the process ends by that same signal. A
// stop from the terminal (Ctrl-Z, SIGTSTP) gives the terminal back before
// the process stops, and takes it again when the process continues (as do
// the stops for using the terminal from the background, SIGTTIN and
// SIGTTOU, as far as the terminal is the process's own).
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
// where they still have their default action; a signal the parent set to be
// ignored stays ignored.
void GuardTerminalModes();

// true once after the process continued from a stop that gave the terminal
// back: the alternate screen, when it was up, is empty again and the one
// showing the picture should draw it anew.
bool TakeTerminalResumed();
