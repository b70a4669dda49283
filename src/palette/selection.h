// Palette selection: the ColorHistogram into the 16-entry AnalogPalette.
#pragma once

#include <cstdint>

struct Color4 {
  int16_t r;
  int16_t g;
  int16_t b;
};

void SelectPalette();

int32_t PaletteDistance(Color4 a, Color4 b);
