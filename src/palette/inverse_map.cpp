// The inverse colour map. The colour renderer reduces every pixel, after
// error diffusion, to 4 bits per gun and then needs the palette entry to draw.
// Rather than search the 16 entries for every pixel, the map answers with one
// lookup: for each of the 4096 colours (r4, g4, b4) it holds the entry nearest
// to the colour that a 4-bit gun shows, (17 r4, 17 g4, 17 b4). Nearness is a
// squared distance weighted 3 : 6 : 1 for red, green and blue, roughly the
// guns' share of brightness; of equally near entries the lowest index wins.
// The palette's own levels are used as they are, multiples of 17 or not.
#include "palette/inverse_map.h"

#include <cstring>

namespace {

constexpr int kGunSteps = 16;

// The weighted distance 3 dr^2 + 6 dg^2 + db^2 between an entry and a grid
// colour is a sum of one term per gun, so each term is worked out once per
// entry and grid level. At most 10 x 255^2 = 650,250: 32 bits.
struct GunTerms {
  int32_t red[kPaletteEntries][kGunSteps];
  int32_t green[kPaletteEntries][kGunSteps];
  int32_t blue[kPaletteEntries][kGunSteps];
};

static_assert(3 * 255 * 255 + 6 * 255 * 255 + 255 * 255 == 650250);

int32_t WeightedSquare(int32_t weight, int32_t level, int32_t grid) {
  const int32_t d = level - grid;
  return weight * d * d;
}

GunTerms GunTermsOf(const AnalogPalette& palette) {
  GunTerms terms;
  for (int e = 0; e < kPaletteEntries; ++e) {
    for (int step = 0; step < kGunSteps; ++step) {
      const int32_t grid = LevelOf4Bit(step);
      terms.red[e][step] = WeightedSquare(3, palette.entries[e][0], grid);
      terms.green[e][step] = WeightedSquare(6, palette.entries[e][1], grid);
      terms.blue[e][step] = WeightedSquare(1, palette.entries[e][2], grid);
    }
  }
  return terms;
}

// Four 32-bit values side by side (a vector the compiler carries out with
// whatever the processor has); comparing two gives all ones where true.
using FourValues = int32_t __attribute__((vector_size(16)));

FourValues FourAt(const int32_t* values) {
  FourValues four;
  std::memcpy(&four, values, sizeof four);
  return four;
}

}  // namespace

// For each red and green level, the 16 blue levels at once: every entry in
// turn, a later one taking a place only when strictly nearer, so that of
// equally near entries the lowest index wins.
void BuildInverseColorMap(const AnalogPalette& palette, InverseColorMap& map) {
  static_assert(kGunSteps * kGunSteps * kGunSteps == kColorTableSize);
  constexpr int kQuads = kGunSteps / 4;
  const GunTerms terms = GunTermsOf(palette);
  for (int r4 = 0; r4 < kGunSteps; ++r4) {
    for (int g4 = 0; g4 < kGunSteps; ++g4) {
      FourValues best_distance[kQuads];
      FourValues best[kQuads];
      for (int q = 0; q < kQuads; ++q) {
        best_distance[q] = terms.red[0][r4] + terms.green[0][g4] + FourAt(terms.blue[0] + 4 * q);
        best[q] = FourValues{0, 0, 0, 0};
      }
      for (int e = 1; e < kPaletteEntries; ++e) {
        const int32_t red_green = terms.red[e][r4] + terms.green[e][g4];
        for (int q = 0; q < kQuads; ++q) {
          const FourValues distance = red_green + FourAt(terms.blue[e] + 4 * q);
          const FourValues nearer = distance < best_distance[q];
          best_distance[q] = (distance & nearer) | (best_distance[q] & ~nearer);
          best[q] = (e & nearer) | (best[q] & ~nearer);
        }
      }
      for (int b4 = 0; b4 < kGunSteps; ++b4) {
        map.nearest[ColorTableIndex(r4, g4, b4)] = static_cast<uint8_t>(best[b4 / 4][b4 % 4]);
      }
    }
  }
}
