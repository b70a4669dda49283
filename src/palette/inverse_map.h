// The InverseColorMap: the nearest AnalogPalette entry of every 4-bit colour.
#pragma once

#include "common/analog_palette.h"
#include "common/color_table.h"

// The InverseColorMap of `palette`.
void BuildInverseColorMap(const AnalogPalette& palette, InverseColorMap& map);
