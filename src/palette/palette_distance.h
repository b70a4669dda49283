// Colour metrics of palette selection, on colours with 4-bit guns (0 to 15).
//
// Brightness and colour are separated by a small integer transform of the
// gun differences: L = 3r + 6g + b follows the eye's weighting of the guns,
// U = 5b - 2r - 3g and V = 5r - 4g - b are two colour axes that vanish for
// every grey. PaletteDistance weighs L with 1 and U, V with axis_weight, and
// counts bright colours farther apart, because small steps between bright
// colours are more visible on the FM-R display.
#pragma once

#include <cstdint>

#include "common/color_table.h"

struct Color4 {
  int16_t r;
  int16_t g;
  int16_t b;
};

// The guns of colour code r * 256 + g * 16 + b.
constexpr Color4 ColorFromCode(uint16_t code) {
  return Color4{static_cast<int16_t>((code >> 8) & 15), static_cast<int16_t>((code >> 4) & 15),
                static_cast<int16_t>(code & 15)};
}

constexpr uint16_t CodeOfColor(Color4 c) {
  return static_cast<uint16_t>(ColorTableIndex(c.r, c.g, c.b));
}

// a is the option axis_weight, taken as 1 when it is below 1.

// The distance of two colours: L^2 + a (U^2 + V^2) over the gun differences,
// plus a quarter of that for every gun above 10 in either colour. Symmetric.
int32_t PaletteDistance(Color4 first, Color4 second, int16_t axis_weight);

// The second-group key of methods 3 and 5: floor((L - 8)^2 / a) + U^2 + V^2
// over the colour's own guns, its distance from a dark grey (L = 8).
int32_t ColorWeightA(Color4 c, int16_t axis_weight);

// The second-group key of methods 4 and 6: the spread between the guns,
// (r - g)^2 + (g - b)^2 + (b - r)^2, 0 for every grey.
int32_t ColorWeightB(Color4 c);

// The sort key of the final palette order: 3r^2 + 6g^2 + b^2.
constexpr int32_t BrightnessKey(Color4 c) {
  return 3 * c.r * c.r + 6 * c.g * c.g + c.b * c.b;
}
