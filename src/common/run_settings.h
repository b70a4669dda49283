// What a run settles while it goes: the output mode in force (the options'
// mode, or monochrome once a ZEPHA segment forbids colour reduction), the
// palette and whether it is settled. Owned by the viewer; the palette file,
// the application-segment readers, the greyscale scan and palette selection
// write it.
#pragma once

#include <cstdint>

#include "common/analog_palette.h"

struct RunSettings {
  int16_t output_mode = 0;
  bool palette_settled = false;
  AnalogPalette palette{};
};
