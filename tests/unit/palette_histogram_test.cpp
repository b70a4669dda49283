// The prescan's histogram: colour samples from hand-set DC levels of one MCU
// into their bins, one sample per luminance-block position, the chroma blocks
// that cover each position, and block indices that stay in the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "palette/histogram.h"

namespace {

int Bin(int r, int g, int b) { return r * 256 + g * 16 + b; }

struct Sampling {
  int32_t h;
  int32_t v;
};

// The layout of a three-component frame with these factors for Y, Cb and Cr.
McuLayout LayoutOf(Sampling y, Sampling cb, Sampling cr) {
  McuLayout layout{};
  const Sampling factors[3] = {y, cb, cr};
  layout.max_h = 1;
  layout.max_v = 1;
  for (int c = 0; c < 3; ++c) {
    layout.slot_h[c] = factors[c].h;
    layout.slot_v[c] = factors[c].v;
    layout.max_h = std::max(layout.max_h, factors[c].h);
    layout.max_v = std::max(layout.max_v, factors[c].v);
  }
  layout.mcu_width = 8 * layout.max_h;
  layout.rows = 8 * layout.max_v;
  return layout;
}

class Histogram : public ::testing::Test {
 protected:
  // The DC level of block (column, row) of a slot.
  void SetLevel(int slot, int column, int row, int16_t level) {
    blocks_.values[slot][column][row][0] = level;
  }

  void Accumulate(const McuLayout& layout) { AccumulateHistogram(blocks_, layout, histogram_); }

  uint32_t At(int bin) const { return histogram_.counts[bin]; }

  uint64_t Total() const {
    return std::accumulate(std::begin(histogram_.counts), std::end(histogram_.counts),
                           uint64_t{0});
  }

  void Reset() {
    blocks_ = McuBlocks{};
    histogram_ = ColorHistogram{};
  }

  McuBlocks blocks_{};
  ColorHistogram histogram_{};
};

TEST_F(Histogram, SampleLevelsFallInTheirBins) {
  struct Case {
    int16_t y, cb, cr;
    int bin;
  };
  const Case cases[] = {
      {-2048, 0, 0, Bin(0, 0, 0)},        // mean 0, neutral chroma
      {16 * 127, 0, 0, Bin(15, 15, 15)},  // mean 255
      {0, 0, 0, Bin(8, 8, 8)},            // mean 128: 128, 128, 128
      {-1024, 0, 0, Bin(4, 4, 4)},        // mean 64
      {0, 0, 2032, Bin(15, 2, 8)},        // red clamped at 255, green 38
      {0, -2048, 0, Bin(8, 10, 0)},       // blue clamped at 0, green 172
      {0, -2048, 2032, Bin(15, 5, 0)},    // green 82
  };
  for (const Case& c : cases) {
    Reset();
    SetLevel(0, 0, 0, c.y);
    SetLevel(1, 0, 0, c.cb);
    SetLevel(2, 0, 0, c.cr);
    Accumulate(LayoutOf({1, 1}, {1, 1}, {1, 1}));
    EXPECT_EQ(At(c.bin), 1u) << c.y << " " << c.cb << " " << c.cr;
    EXPECT_EQ(Total(), 1u);
  }
}

TEST_F(Histogram, OneSamplePerLuminanceBlockPosition) {
  // 4:2:0: four Y blocks, each paired with the one Cb and Cr block.
  const McuLayout quarter = LayoutOf({2, 2}, {1, 1}, {1, 1});
  SetLevel(0, 0, 0, -2048);
  SetLevel(0, 1, 0, 0);
  SetLevel(0, 0, 1, 16 * 127);
  SetLevel(0, 1, 1, -1024);
  Accumulate(quarter);
  Accumulate(quarter);
  EXPECT_EQ(Total(), 8u);
  for (int bin : {Bin(0, 0, 0), Bin(8, 8, 8), Bin(15, 15, 15), Bin(4, 4, 4)}) {
    EXPECT_EQ(At(bin), 2u) << bin;
  }

  // 4:2:2: two samples, from the two Y blocks of row 0.
  Reset();
  SetLevel(0, 0, 0, -2048);
  SetLevel(0, 1, 0, 16 * 127);
  SetLevel(0, 0, 1, -1024);  // not part of a 2 x 1 MCU
  Accumulate(LayoutOf({2, 1}, {1, 1}, {1, 1}));
  EXPECT_EQ(Total(), 2u);
  EXPECT_EQ(At(Bin(0, 0, 0)), 1u);
  EXPECT_EQ(At(Bin(15, 15, 15)), 1u);
}

TEST_F(Histogram, ChromaBlocksAreChosenByScaledPosition) {
  // Y 4 x 2, Cb 2 x 1, Cr 1 x 2: sample (s, t) takes Cb block column
  // s x 2 / 4 and Cr block row t.
  SetLevel(1, 1, 0, -2048);  // Cb for s = 2, 3
  SetLevel(2, 0, 1, 2032);   // Cr for t = 1
  SetLevel(1, 0, 1, 999);    // outside Cb's 2 x 1 blocks
  SetLevel(2, 1, 0, 999);    // outside Cr's 1 x 2 blocks
  Accumulate(LayoutOf({4, 2}, {2, 1}, {1, 2}));
  EXPECT_EQ(Total(), 8u);
  EXPECT_EQ(At(Bin(8, 8, 8)), 2u);   // t 0, s 0 1
  EXPECT_EQ(At(Bin(8, 10, 0)), 2u);  // t 0, s 2 3
  EXPECT_EQ(At(Bin(15, 2, 8)), 2u);  // t 1, s 0 1
  EXPECT_EQ(At(Bin(15, 5, 0)), 2u);  // t 1, s 2 3
}

TEST_F(Histogram, BlockIndicesStayInTheGrid) {
  // 4 x 4 everywhere: sixteen samples, the last from block (3, 3).
  SetLevel(0, 3, 3, 16 * 127);
  Accumulate(LayoutOf({4, 4}, {4, 4}, {4, 4}));
  EXPECT_EQ(Total(), 16u);
  EXPECT_EQ(At(Bin(15, 15, 15)), 1u);

  // Factors outside 1 to 4, as no layout of a frame holds them: the block
  // indices are held inside the 4 x 4 grid.
  Reset();
  McuLayout odd = LayoutOf({4, 4}, {1, 1}, {1, 1});
  odd.slot_h[1] = 15;
  odd.slot_v[2] = -3;
  Accumulate(odd);
  EXPECT_EQ(Total(), 16u);

  // Largest factors outside 1 to 4 are taken as 4 and 1.
  Reset();
  odd = LayoutOf({1, 1}, {1, 1}, {1, 1});
  odd.max_h = 9;
  odd.max_v = 0;
  Accumulate(odd);
  EXPECT_EQ(Total(), 4u);
}

}  // namespace
