// The reset of every part of the platform that keeps state from one call to
// the next, as the end of an MS-DOS program gives back what it held.
// The test support's ResetPlatform calls them all, between the in-process
// runs of tests and fuzzers; a normal run calls only CloseAllFiles, between
// the files of a run of several (BeginNextFileRun, process.h).
#pragma once

// Stops the presenter (the window or the terminal's alternate screen goes)
// and detaches from the emulated screen what StartPresentation attached; the
// picture being shown brings nothing up afterwards (presenter.cpp).
void ResetPresentation();

// Shift-JIS unchanged to standard output, nothing held back, nothing pending
// (text not yet written is dropped) (console.cpp).
void ResetConsole();

// Ctrl-C back to the effect it had before break requests were enabled (the
// system's default in a process of its own), nothing pending (interrupt.cpp).
void ResetInterruptHandling();

// Frees every far block still held (memory.cpp).
void ReleaseAllFarMemory();

// Closes every file still open and forgets the bytes kept of one (a
// conversion, standard input) (files.cpp).
void CloseAllFiles();

// Keys from standard input again (keyboard.cpp).
void ResetKeyInput();
