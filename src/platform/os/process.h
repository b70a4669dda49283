// Process exit. The viewer ends only through ExitProcess, so that a test can
// run the whole viewer in-process and see the code it ended with.
#pragma once

[[noreturn]] void ExitProcess(int exit_code);

// The end of one file's run, as far as the end of a process of its own
// would go before the window, the terminal and the exit: what was printed
// is handed out, the screen file saved when the screen changed, and an exit
// code 0 turned into 4 when that file could not be written. The code the
// file's run ends with.
int FinishFileRun(int exit_code);

// Before the next file of a run of several: the platform as a new process
// finds it, except for what shows the screen (the window, the terminal's
// modes and signal guards), which stays (a window the person closed comes
// up again with the next picture): the emulated screen at its
// power-on state (the screen file is read again when the screen is first
// touched), no file open, the reserve for a memory shortage in place.
// Ctrl-C's handling is put back by EndBreakRequests (interrupt.h).
void BeginNextFileRun();
