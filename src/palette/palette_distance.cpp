// The colour metrics of palette selection: a small integer transform into
// brightness L and two colour axes U, V, weighted by axis_weight.
#include "palette/palette_distance.h"

#include <climits>

namespace {

constexpr int32_t kBrightGunFloor = 10;  // guns above this add a quarter

// The largest U^2 + V^2 over gun differences of -15 to 15 is 26,100 and the
// largest L^2 is 22,500; with axis_weight at most 32,767 and six added
// quarters the distance stays below 2^31.
constexpr int64_t kLargestBase = 22500 + int64_t{32767} * 26100;
static_assert(kLargestBase + 6 * (kLargestBase / 4) <= INT32_MAX);

// axis_weight as a divisor and factor: the command line accepts 1 or more.
int32_t AxisWeight(int16_t axis_weight) { return axis_weight < 1 ? 1 : axis_weight; }

int32_t BrightGunCount(Color4 c) {
  return (c.r > kBrightGunFloor) + (c.g > kBrightGunFloor) + (c.b > kBrightGunFloor);
}

}  // namespace

int32_t PaletteDistance(Color4 first, Color4 second, int16_t axis_weight) {
  const int32_t dr = first.r - second.r;
  const int32_t dg = first.g - second.g;
  const int32_t db = first.b - second.b;
  const int32_t l = 3 * dr + 6 * dg + db;
  const int32_t u = 5 * db - 2 * dr - 3 * dg;
  const int32_t v = 5 * dr - 4 * dg - db;
  const int32_t base = l * l + AxisWeight(axis_weight) * (u * u + v * v);
  const int32_t quarter = base / 4;
  return base + quarter * (BrightGunCount(first) + BrightGunCount(second));
}

int32_t ColorWeightA(Color4 c, int16_t axis_weight) {
  const int32_t l = 3 * c.r + 6 * c.g + c.b - 8;
  const int32_t u = 5 * c.b - 2 * c.r - 3 * c.g;
  const int32_t v = 5 * c.r - 4 * c.g - c.b;
  return l * l / AxisWeight(axis_weight) + u * u + v * v;
}

int32_t ColorWeightB(Color4 c) {
  const int32_t rg = c.r - c.g;
  const int32_t gb = c.g - c.b;
  const int32_t br = c.b - c.r;
  return rg * rg + gb * gb + br * br;
}
