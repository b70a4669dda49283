// The 4096 colours of 4 bits per gun, indexed r4 x 256 + g4 x 16 + b4 (red
// slowest, blue fastest): the ColorHistogram that the prescan fills and
// palette selection reads, and the InverseColorMap that the colour renderers
// read. They are two records.
#pragma once

#include <cstdint>

inline constexpr int kColorTableSize = 4096;

constexpr int ColorTableIndex(int r4, int g4, int b4) { return (r4 << 8) | (g4 << 4) | b4; }

struct ColorHistogram {
  uint32_t counts[kColorTableSize];  // saturating at INT32_MAX
};

// The nearest AnalogPalette entry (0 to 15) of every 4-bit colour.
struct InverseColorMap {
  uint8_t nearest[kColorTableSize];
};
