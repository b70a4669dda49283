// What the platform sets up before the viewer runs: standard input, output
// and error open (on /dev/null when the caller closed them, so that no file
// or connection the viewer opens later takes their numbers), a write past
// the file-size limit as a failed write rather than SIGXFSZ, the guard that
// gives the terminal its modes back on every way out, a reserve of memory
// for the memory-shortage message, the console's encoding, and the
// presenter that shows the emulated screen.
#pragma once

void StartPlatform();

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (0 for
// reading, 1 and 2 for writing).
void OpenMissingStandardDescriptors();
