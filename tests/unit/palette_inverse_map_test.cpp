// The InverseColorMap: the 3-6-1 weighted nearest entry of every grid
// colour 17 n, ties to the lowest index, every place written.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "palette/inverse_map.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
};

class InverseMap : public ::testing::Test {
 protected:
  // What a map held before must all be overwritten: no entry is 0xEE.
  void SetUp() override {
    for (uint8_t& entry : map_.nearest) entry = 0xEE;
  }

  void SetPalette(const std::vector<Rgb>& entries, Rgb rest) {
    for (int i = 0; i < 16; ++i) {
      const Rgb c = i < static_cast<int>(entries.size()) ? entries[i] : rest;
      palette_.entries[i][0] = c.r;
      palette_.entries[i][1] = c.g;
      palette_.entries[i][2] = c.b;
    }
  }

  void Build() { BuildInverseColorMap(palette_, map_); }

  uint32_t MapAt(int r4, int g4, int b4) const {
    return map_.nearest[ColorTableIndex(r4, g4, b4)];
  }

  AnalogPalette palette_{};
  InverseColorMap map_{};
};

TEST_F(InverseMap, BlackAndWhiteSplitsTheGreysBetween119And136) {
  SetPalette({{0, 0, 0}, {255, 255, 255}}, {0, 0, 0});
  Build();
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(MapAt(n, n, n), n <= 7 ? 0u : 1u) << "grey " << 17 * n;
  }
  // Entries 2 to 15 repeat entry 0's black and never win.
  for (uint32_t entry : map_.nearest) EXPECT_LE(entry, 1u);
}

TEST_F(InverseMap, IdenticalEntriesGiveTheLowerIndex) {
  SetPalette({{0, 0, 0},
              {255, 255, 255},
              {0, 0, 0},
              {170, 0, 0},
              {0, 0, 0},
              {0, 0, 0},
              {0, 0, 0},
              {170, 0, 0}},
             {255, 255, 255});
  Build();
  EXPECT_EQ(MapAt(10, 0, 0), 3u);
  EXPECT_EQ(MapAt(15, 0, 0), 3u);
  for (uint32_t entry : map_.nearest) {
    EXPECT_TRUE(entry == 0u || entry == 1u || entry == 3u) << entry;
  }
}

TEST_F(InverseMap, GridPaletteMapsEachEntryToItself) {
  std::vector<Rgb> entries;
  for (int i = 0; i < 16; ++i) {
    entries.push_back({static_cast<uint8_t>(17 * i), static_cast<uint8_t>(17 * ((i * 7) % 16)),
                       static_cast<uint8_t>(17 * ((i * 11 + 3) % 16))});
  }
  SetPalette(entries, {0, 0, 0});
  Build();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(MapAt(entries[i].r / 17, entries[i].g / 17, entries[i].b / 17),
              static_cast<uint32_t>(i));
  }
}

// From black: red 40 costs 3 x 1600 = 4800, green 30 costs 6 x 900 = 5400,
// blue 60 costs 3600. Unweighted, red would win.
TEST_F(InverseMap, GunsWeighThreeSixOne) {
  SetPalette({{40, 0, 0}, {0, 30, 0}, {0, 0, 60}}, {255, 255, 255});
  Build();
  EXPECT_EQ(MapAt(0, 0, 0), 2u);
  // Grid (17, 0, 0): 3 x 529 = 1587 against 3 x 289 + 5400 and 867 + 3600.
  EXPECT_EQ(MapAt(1, 0, 0), 0u);
}

// Levels that are not multiples of 17 are compared with the grid colours
// 17 n: 12 is nearer to 17 than 0 is, though 12 >> 4 == 0.
TEST_F(InverseMap, OffGridLevelsAreMeasuredFromTheGridColours) {
  SetPalette({{0, 0, 0}, {12, 12, 12}}, {255, 255, 255});
  Build();
  EXPECT_EQ(MapAt(0, 0, 0), 0u);
  EXPECT_EQ(MapAt(1, 1, 1), 1u);
  EXPECT_EQ(MapAt(0, 1, 0), 1u);  // 6 x 289 = 1734 against 432 + 150 + 144 = 726
}

// Every place of the map against the rule written out directly.
TEST_F(InverseMap, MatchesTheWeightedNearestEntryEverywhere) {
  std::vector<Rgb> entries;
  uint32_t seed = 12345;
  for (int i = 0; i < 16; ++i) {
    auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<uint8_t>(seed >> 16);
    };
    entries.push_back({next(), next(), next()});
  }
  SetPalette(entries, {0, 0, 0});
  Build();
  for (int r4 = 0; r4 < 16; ++r4) {
    for (int g4 = 0; g4 < 16; ++g4) {
      for (int b4 = 0; b4 < 16; ++b4) {
        int64_t best_distance = -1;
        uint32_t best = 0;
        for (int e = 0; e < 16; ++e) {
          const int64_t dr = entries[e].r - 17 * r4;
          const int64_t dg = entries[e].g - 17 * g4;
          const int64_t db = entries[e].b - 17 * b4;
          const int64_t distance = 3 * dr * dr + 6 * dg * dg + db * db;
          if (best_distance < 0 || distance < best_distance) {
            best_distance = distance;
            best = static_cast<uint32_t>(e);
          }
        }
        ASSERT_EQ(MapAt(r4, g4, b4), best) << r4 << "," << g4 << "," << b4;
      }
    }
  }
}

}  // namespace
