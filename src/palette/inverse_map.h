// The InverseColorMap: the nearest AnalogPalette entry of every 4-bit colour.
#pragma once

#include <cstdint>

// Index of the 4-bit colour (r4, g4, b4) in the map (and in the histogram
// that shares its array): red slowest, blue fastest.
constexpr int ColorTableIndex(int r4, int g4, int b4) { return (r4 << 8) | (g4 << 4) | b4; }

// Fills program.color_table with the InverseColorMap of the current
// AnalogPalette, overwriting the histogram counts held there.
void BuildInverseColorMap();
