// The screen file: the emulated screen kept as an indexed PNG (colour type 3,
// bit depth 4, PLTE of exactly 16 entries, entry i = register i's levels x 17).
// Its path is MIRUKA_SCREEN, by default $XDG_STATE_HOME/miruka/screen.png or
// ~/.local/state/miruka/screen.png. Failures are reported on standard error
// (one line, "miruka: ...", diagnostic.h); the run goes on. Standard output is never used:
// it carries only the viewer's own bytes.
#pragma once

#include <string>

#include "platform/machine/emulated_screen.h"

// Empty when the environment names no place for it (no HOME).
std::string ScreenFilePath();

// true when the file existed, had the screen's form (indexed, 4 bits, the
// screen's size) and was read into it; the screen is untouched otherwise. A
// missing file or one of another form is passed over silently; a file that
// cannot be read or is corrupt is reported.
bool ReadScreenFile(const std::string& path, EmulatedScreen& screen);

// Writes a temporary file in the same folder and renames it over `path`
// (creating the folder when needed); false, reported, and the old file left
// as it was on any failure.
bool WriteScreenFile(const std::string& path, const EmulatedScreen& screen);
