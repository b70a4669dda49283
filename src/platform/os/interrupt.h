// Ctrl-C. Until EnableBreakRequests is called, Ctrl-C has the system's
// default effect. Afterwards SIGINT only records a break request; the
// keyboard services (KeyWaiting, ReadKey) return at once while one is
// pending, and the viewer takes it right after them, which is where MS-DOS
// would have noticed it. A SIGINT that the parent set to be ignored stays
// ignored.
#pragma once

void EnableBreakRequests();

// Between the files of a run of several: Ctrl-C has again the effect it had
// before EnableBreakRequests (the system's default, through the guard that
// gives the terminal back), and no break request is pending. Whether SIGINT
// arrived until then still shows in InterruptSignalReceived.
void EndBreakRequests();

// A break request is pending (only once requests are enabled).
bool BreakPending();

// Whether a break request is pending; it is taken (cleared) by asking.
bool TakeBreakRequest();

// Records an interrupt as SIGINT does: Ctrl-C typed into the window, a
// window closed while the picture is drawn, or a test.
void RaiseInterrupt();

// Whether SIGINT itself arrived while break requests were enabled (taken or
// not; RaiseInterrupt does not count). The process then ends by SIGINT once
// the run has done everything it does at its end, so that a shell sees its
// child die of SIGINT and stops a loop.
bool InterruptSignalReceived();

// Ends the process by SIGINT: the default action put back, the signal
// unblocked and raised (status 130 for a shell).
[[noreturn]] void EndByInterruptSignal();
