// Ctrl-C. Until EnableBreakRequests is called, Ctrl-C has the system's
// default effect. Afterwards SIGINT only records a break request; the
// keyboard services (KeyWaiting, ReadKey) return at once while one is
// pending, and the viewer takes it right after them, which is where MS-DOS
// would have noticed it.
#pragma once

void EnableBreakRequests();

// A break request is pending (only once requests are enabled).
bool BreakPending();

// Whether a break request is pending; it is taken (cleared) by asking.
bool TakeBreakRequest();

// Records an interrupt as SIGINT does: Ctrl-C typed into the window, a
// window closed while the picture is drawn, or a test.
void RaiseInterrupt();
