// The inverse colour map. The colour renderer reduces every pixel, after
// error diffusion, to 4 bits per gun and then needs the palette entry to draw.
// Rather than search the 16 entries for every pixel, the map answers with one
// lookup: for each of the 4096 colours (r4, g4, b4) it holds the entry nearest
// to the colour that a 4-bit gun shows, (17 r4, 17 g4, 17 b4). Nearness is a
// squared distance weighted 3 : 6 : 1 for red, green and blue, roughly the
// guns' share of brightness; of equally near entries the lowest index wins.
// The palette's own levels are used as they are, multiples of 17 or not.
#include "palette/inverse_map.h"

namespace {

constexpr int kGunSteps = 16;

// 3 dr^2 + 6 dg^2 + db^2 between a palette entry and a grid colour; at most
// 10 x 255^2 = 650,250, so it needs 32 bits.
int32_t WeightedDistance(const uint8_t entry[3], int32_t r, int32_t g, int32_t b) {
  const int32_t dr = int32_t{entry[0]} - r;
  const int32_t dg = int32_t{entry[1]} - g;
  const int32_t db = int32_t{entry[2]} - b;
  return 3 * dr * dr + 6 * dg * dg + db * db;
}

static_assert(3 * 255 * 255 + 6 * 255 * 255 + 255 * 255 == 650250);

// The entry nearest to (r, g, b); a later entry must be strictly nearer to
// replace an earlier one.
uint8_t NearestEntry(const AnalogPalette& palette, int32_t r, int32_t g, int32_t b) {
  uint8_t best = 0;
  int32_t best_distance = WeightedDistance(palette.entries[0], r, g, b);
  for (int e = 1; e < kPaletteEntries; ++e) {
    const int32_t distance = WeightedDistance(palette.entries[e], r, g, b);
    if (distance < best_distance) {
      best = static_cast<uint8_t>(e);
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace

void BuildInverseColorMap(const AnalogPalette& palette, InverseColorMap& map) {
  static_assert(kGunSteps * kGunSteps * kGunSteps == kColorTableSize);
  for (int r4 = 0; r4 < kGunSteps; ++r4) {
    for (int g4 = 0; g4 < kGunSteps; ++g4) {
      for (int b4 = 0; b4 < kGunSteps; ++b4) {
        map.nearest[ColorTableIndex(r4, g4, b4)] =
            NearestEntry(palette, LevelOf4Bit(r4), LevelOf4Bit(g4), LevelOf4Bit(b4));
      }
    }
  }
}
