// Ctrl-C. Until InstallInterruptHandler is called, Ctrl-C has the system's
// default effect. Afterwards SIGINT only records the interrupt; the next
// keyboard service (KeyWaiting, ReadKey) calls the handler, which is where
// MS-DOS would have noticed it.
#pragma once

void InstallInterruptHandler(void (*handler)());

// Calls the handler if an interrupt is pending and a handler is installed.
void ActOnPendingInterrupt();

// Records an interrupt as SIGINT does: Ctrl-C typed into the window, a
// window closed while the picture is drawn, or a test.
void RaiseInterrupt();
