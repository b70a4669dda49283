// The FM-R graphics hardware behind the emulated BIOS: a screen of palette
// indices 0 to 15 and 16 palette registers of 4-bit levels. Its content lasts
// between runs in the screen file (screen_file.h), as a real display's does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EmulatedScreen {
  int width;   // 1120, or 640 on the 640 x 400 display
  int height;  // 750 or 400
  std::vector<uint8_t> pixels;  // width x height palette indices, row by row
  uint8_t registers[16][3];     // r, g, b of each palette register, 0 to 15
  bool content_loaded;          // the screen file has been consulted this run
  bool changed;                 // an operation changed pixels or registers since the last save
};

// The one emulated screen of the process.
EmulatedScreen& TheScreen();

// Power-on state: the size that MIRUKA_SCREEN_SIZE gives, every pixel 0,
// every register (0, 0, 0), nothing loaded or changed.
void ResetEmulatedScreen();

// Before the first operation that touches the screen: loads the screen file
// once per run, if it exists and has the screen's size.
void LoadScreenContentOnce();

// When the console is given back: writes the screen file if the screen
// changed since it was last written.
void SaveScreenContentIfChanged();
