// The screen file: the emulated screen kept as an indexed PNG (colour type 3,
// bit depth 4, PLTE of exactly 16 entries, entry i = register i's levels x 17).
// Its path is MIRUKA_SCREEN, by default $XDG_STATE_HOME/miruka/screen.png or
// ~/.local/state/miruka/screen.png. Failures are reported on standard error;
// the run goes on.
#pragma once

#include <string>

#include "emulated_screen.h"

std::string ScreenFilePath();

// true when the file existed, had the screen's size and was read into it.
bool ReadScreenFile(const std::string& path, EmulatedScreen& screen);

// Writes a temporary file in the same folder and renames it over `path`
// (creating the folder when needed); false on any failure.
bool WriteScreenFile(const std::string& path, const EmulatedScreen& screen);
