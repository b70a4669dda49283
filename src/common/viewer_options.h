// The command-line settings and the output modes. The options are filled by
// ParseCommandLine and const from then on: what a file changes of the run
// (a ZEPHA segment that forbids colour reduction) lives in RunSettings.
#pragma once

#include <cstdint>

// Every setting a signed 16-bit value, as typed (the "%d" scan on 16 bits).
struct ViewerOptions {
  int16_t left_offset;          // -o
  int16_t palette_selection;    // -p: 0 the palette file, 1 to 6 the methods
  int16_t reduction_algorithm;  // -s
  int16_t output_file;          // -f: bit 0 writes the palette file
  int16_t cutoff_rate;          // -v
  int16_t region_selection;     // -j
  int16_t error_limit;          // -e
  int16_t axis_weight;          // -@
  int16_t output_mode;          // -m
  int16_t zoom;                 // -z
  int16_t info_level;           // -i
  int16_t clear_condition;      // -c
};

// The values of output_mode.
inline constexpr int16_t kModeColor = 0;
inline constexpr int16_t kModeMonochrome = 1;
inline constexpr int16_t kModeHalf = 2;
inline constexpr int16_t kModeFit = 3;  // 0, 2 or 4, whichever fits the screen
inline constexpr int16_t kModeQuarter = 4;
inline constexpr int16_t kModePreview = 8;

// Modes 1 and 8 draw in the 16 greys of the grey ramp; 0, 2, 3 and 4 in
// colour.
constexpr bool IsGreyMode(int16_t mode) { return mode == kModeMonochrome || mode == kModePreview; }

// The colour modes need a palette before they can draw.
constexpr bool NeedsPalette(int16_t mode) { return !IsGreyMode(mode); }
