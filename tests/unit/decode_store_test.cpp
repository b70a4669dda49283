// The store routines on hand-set and random McuBlocks: every pixel of the
// band is checked against ConvertYccToRgb or SampleToGrey of the sample that
// the sampling layout assigns to it, the fast paths against the general
// resampling routine, and the MCU must land at its columns and nowhere else.
// The entries run the kernels the product chose; the vector bodies are set
// against the reference bodies bit for bit on every target the processor
// runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decode/band_buffer.h"
#include "decode/color_convert.h"
#include "decode/kernels.h"
#include "decode/mcu_blocks.h"
#include "decode/mcu_layout.h"
#include "decode/store.h"
#include "vector_targets.h"
#include "platform_control.h"
#include "stream/frame.h"

namespace {

constexpr uint8_t kUntouched = 0xA5;

struct Factors {
  int h;
  int v;
};

// Where a band pixel's sample comes from in one slot.
struct Source {
  int column;  // block column
  int row;     // block row
  int index;   // value within the block, row * 8 + column
};

using SourceRule = std::function<Source(int r, int m)>;

// Sample (a, b) of the component's full-resolution grid: block (a / 8, b / 8).
Source GridSample(int a, int b) { return Source{a / 8, b / 8, (b % 8) * 8 + a % 8}; }

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetPlatform(); }
  void TearDown() override { ReleaseBandBuffers(bands_); }

  // A three-component frame of `mcus` MCUs across, factors per frame
  // component, scan in frame order, planes allocated and filled with a
  // marker value.
  void SetLayout(const std::vector<Factors>& factors, int mcus = 3) {
    Frame frame{};
    frame.component_count = static_cast<int16_t>(factors.size());
    for (std::size_t c = 0; c < factors.size(); ++c) {
      frame.components[c].h = static_cast<int16_t>(factors[c].h);
      frame.components[c].v = static_cast<int16_t>(factors[c].v);
      frame.max_h = std::max<int16_t>(frame.max_h, frame.components[c].h);
      frame.max_v = std::max<int16_t>(frame.max_v, frame.components[c].v);
    }
    frame.width = static_cast<int16_t>(8 * frame.max_h * mcus);
    frame.height = static_cast<int16_t>(8 * frame.max_v);
    ASSERT_TRUE(AllocateBandBuffers(bands_, LayoutOfFrame(frame), 3));
    FillPlanes(kUntouched);
  }

  const McuLayout& Layout() const { return bands_.layout; }

  void FillPlanes(uint8_t value) {
    const McuLayout& g = Layout();
    for (BandPlane& band : bands_.planes) std::memset(band.plane, value, g.stride * g.rows);
  }

  // Distinct values scattered over the range, so that a sample taken from
  // a neighbouring place shows in the colour: luma a permutation of the 1024
  // sample positions onto -2048 to 2044 in steps of 4, chroma a permutation
  // of the 64 values of a block onto -640 to 620 in steps of 20, shifted per
  // block.
  void HandSetBlocks() {
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 4; ++j) {
          for (int i = 0; i < 64; ++i) {
            const int position = (k * 4 + j) * 64 + i;
            int value = c == 0 ? -2048 + (position * 397 % 1024) * 4
                               : (c == 1 ? 1 : -1) * ((i * 13 % 64) * 20 - 640) + 7 * (k * 4 + j);
            blocks_.values[c][k][j][i] = static_cast<int16_t>(value);
          }
        }
      }
    }
  }

  // Any 16-bit values, a fifth of them the extremes or the values next to
  // the wrap of Add16(y, 2048) and Add16(s, 8).
  void RandomBlocks(unsigned seed) {
    constexpr int16_t kEdges[] = {-32768, -32767, 32767, 32766, 30719, 30720, 32759, 32760};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> pick(0, 39);
    for (auto& slot : blocks_.values) {
      for (auto& column : slot) {
        for (auto& block : column) {
          for (int16_t& value : block) {
            const int p = pick(random);
            value = static_cast<int16_t>(p < 8 ? kEdges[p] : any(random));
          }
        }
      }
    }
  }

  // The blocks of slot c that the layout reads.
  std::vector<int16_t*> UsedBlocks(int c) {
    std::vector<int16_t*> used;
    for (int k = 0; k < Layout().slot_h[c]; ++k) {
      for (int j = 0; j < Layout().slot_v[c]; ++j) used.push_back(blocks_.values[c][k][j]);
    }
    return used;
  }

  // The three planes after `store` wrote the MCU at x into marked planes.
  std::vector<uint8_t> StoredBy(StoreRoutine store, int32_t x) {
    FillPlanes(kUntouched);
    store(blocks_, bands_, x);
    return Planes();
  }

  int16_t SampleAt(int slot, const Source& s) {
    return blocks_.values[slot][s.column][s.row][s.index];
  }

  // Every pixel of the MCU at column x against the rules, and every other
  // column of the band untouched.
  void ExpectRgbBand(int32_t x, const SourceRule rules[3]) {
    const McuLayout& g = Layout();
    for (int r = 0; r < g.rows; ++r) {
      for (int32_t column = 0; column < g.stride; ++column) {
        const int m = column - x;
        if (m < 0 || m >= g.mcu_width) {
          for (int p = 0; p < 3; ++p) {
            ASSERT_EQ(bands_.planes[p].rows[r][column], kUntouched)
                << "plane " << p << " row " << r << " column " << column;
          }
          continue;
        }
        Rgb expected = ConvertYccToRgb(SampleAt(0, rules[0](r, m)), SampleAt(1, rules[1](r, m)),
                                       SampleAt(2, rules[2](r, m)));
        ASSERT_EQ(bands_.planes[0].rows[r][column], expected.r) << "row " << r << " m " << m;
        ASSERT_EQ(bands_.planes[1].rows[r][column], expected.g) << "row " << r << " m " << m;
        ASSERT_EQ(bands_.planes[2].rows[r][column], expected.b) << "row " << r << " m " << m;
      }
    }
  }

  void ExpectGreyBand(int32_t x, const SourceRule& rule) {
    const McuLayout& g = Layout();
    for (int r = 0; r < g.rows; ++r) {
      for (int32_t column = 0; column < g.stride; ++column) {
        const int m = column - x;
        uint8_t got = bands_.planes[0].rows[r][column];
        if (m < 0 || m >= g.mcu_width) {
          ASSERT_EQ(got, kUntouched) << "row " << r << " column " << column;
        } else {
          ASSERT_EQ(got, SampleToGrey(SampleAt(0, rule(r, m)))) << "row " << r << " m " << m;
        }
      }
    }
  }

  std::vector<uint8_t> Planes() {
    const McuLayout& g = Layout();
    std::vector<uint8_t> all;
    for (const BandPlane& band : bands_.planes) {
      all.insert(all.end(), band.plane, band.plane + g.stride * g.rows);
    }
    return all;
  }

  BandBuffers bands_{};
  McuBlocks blocks_{};
};

// ---------------------------------------------------------------------------
// Colour

struct RgbLayoutCase {
  const char* name;
  std::vector<Factors> factors;
  StoreRoutine store;
  SourceRule rules[3];
};

const SourceRule kFull = [](int r, int m) { return GridSample(m, r); };

std::vector<RgbLayoutCase> RgbLayoutCases() {
  return {
      {"4:4:4 fast path", {{1, 1}, {1, 1}, {1, 1}}, StoreRgb1x1, {kFull, kFull, kFull}},
      {"4:2:2 fast path: chroma (m / 2, r)",
       {{2, 1}, {1, 1}, {1, 1}},
       StoreRgb2x1,
       {kFull, [](int r, int m) { return GridSample(m / 2, r); },
        [](int r, int m) { return GridSample(m / 2, r); }}},
      {"4:2:0 fast path: chroma (m / 2, r / 2)",
       {{2, 2}, {1, 1}, {1, 1}},
       StoreRgb2x2,
       {kFull, [](int r, int m) { return GridSample(m / 2, r / 2); },
        [](int r, int m) { return GridSample(m / 2, r / 2); }}},
      {"luma 1 x 2: each chroma row serves two band rows",
       {{1, 2}, {1, 1}, {1, 1}},
       StoreRgbResampled,
       {kFull, [](int r, int m) { return GridSample(m, r / 2); },
        [](int r, int m) { return GridSample(m, r / 2); }}},
      {"4:1:1: chroma covers four columns",
       {{4, 1}, {1, 1}, {1, 1}},
       StoreRgbResampled,
       {kFull, [](int r, int m) { return GridSample(m / 4, r); },
        [](int r, int m) { return GridSample(m / 4, r); }}},
      {"4 x 4 luma: 32 x 32 MCU, chroma 1 x 1",
       {{4, 4}, {1, 1}, {1, 1}},
       StoreRgbResampled,
       {kFull, [](int r, int m) { return GridSample(m / 4, r / 4); },
        [](int r, int m) { return GridSample(m / 4, r / 4); }}},
      {"chroma above luma: Cb 2 x 2 beside Y 1 x 1",
       {{1, 1}, {2, 2}, {1, 1}},
       StoreRgbResampled,
       {[](int r, int m) { return GridSample(m / 2, r / 2); }, kFull,
        [](int r, int m) { return GridSample(m / 2, r / 2); }}},
      // Factors that do not divide the largest: sample (m x h) / max_h, so
      // with 2 against 3 the columns take samples 0, 0, 1, 2, 2, 3, ...
      {"3 x 1, 2 x 1, 1 x 1: non-dividing factors",
       {{3, 1}, {2, 1}, {1, 1}},
       StoreRgbResampled,
       {kFull, [](int r, int m) { return GridSample(m * 2 / 3, r); },
        [](int r, int m) { return GridSample(m / 3, r); }}},
      {"1 x 3, 1 x 2, 1 x 1: non-dividing vertical factors",
       {{1, 3}, {1, 2}, {1, 1}},
       StoreRgbResampled,
       {kFull, [](int r, int m) { return GridSample(m, r * 2 / 3); },
        [](int r, int m) { return GridSample(m, r / 3); }}},
  };
}

TEST_F(StoreTest, RgbLayoutsTakeEachPixelFromItsSamples) {
  for (const RgbLayoutCase& layout : RgbLayoutCases()) {
    SCOPED_TRACE(layout.name);
    SetLayout(layout.factors);
    HandSetBlocks();
    const int32_t x = Layout().mcu_width;  // the second MCU of three
    layout.store(blocks_, bands_, x);
    ExpectRgbBand(x, layout.rules);
    ReleaseBandBuffers(bands_);
    if (HasFatalFailure()) return;
  }
}

TEST_F(StoreTest, ThreeAgainstTwoUsesEverySample) {
  // With Cb at 2 against 3 the 24 columns of a row use all 16 samples,
  // alternately twice and once.
  SetLayout({{3, 1}, {2, 1}, {1, 1}}, 1);
  const std::vector<int> expected = {0, 0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7,
                                     8, 8, 9, 10, 10, 11, 12, 12, 13, 14, 14, 15};
  for (auto& column : blocks_.values[1]) {
    for (auto& block : column) std::memset(block, 0, sizeof block);
  }
  // Cb sample s of row 0 gets 100 s, large enough to move blue by 10 s.
  for (int s = 0; s < 16; ++s) blocks_.values[1][s / 8][0][s % 8] = static_cast<int16_t>(100 * s);
  std::memset(blocks_.values[0], 0, sizeof blocks_.values[0]);
  std::memset(blocks_.values[2], 0, sizeof blocks_.values[2]);
  StoreRgbResampled(blocks_, bands_, 0);
  for (int m = 0; m < 24; ++m) {
    EXPECT_EQ(bands_.planes[2].rows[0][m], ConvertYccToRgb(0, static_cast<int16_t>(100 * expected[m]), 0).b)
        << "column " << m;
  }
}

TEST_F(StoreTest, FastPathsMatchResamplingOnRandomBlocks) {
  struct FastCase {
    std::vector<Factors> factors;
    StoreRoutine fast;
  };
  const FastCase cases[] = {
      {{{1, 1}, {1, 1}, {1, 1}}, StoreRgb1x1},
      {{{2, 1}, {1, 1}, {1, 1}}, StoreRgb2x1},
      {{{2, 2}, {1, 1}, {1, 1}}, StoreRgb2x2},
  };
  for (const FastCase& c : cases) {
    SetLayout(c.factors);
    const int32_t mcu_width = Layout().mcu_width;
    for (unsigned seed = 1; seed <= 25; ++seed) {
      SCOPED_TRACE("layout " + std::to_string(c.factors[0].h) + "x" +
                   std::to_string(c.factors[0].v) + " seed " + std::to_string(seed));
      RandomBlocks(seed);
      const int32_t x = static_cast<int32_t>(seed % 3) * mcu_width;
      FillPlanes(kUntouched);
      c.fast(blocks_, bands_, x);
      std::vector<uint8_t> fast = Planes();
      FillPlanes(kUntouched);
      StoreRgbResampled(blocks_, bands_, x);
      ASSERT_EQ(fast, Planes());
    }
    ReleaseBandBuffers(bands_);
  }
}

TEST_F(StoreTest, ClampsAtBothEnds) {
  // Black, white and saturated chroma through the 4:2:0 path.
  SetLayout({{2, 2}, {1, 1}, {1, 1}}, 1);
  for (auto& column : blocks_.values[0]) {
    for (auto& block : column) std::fill(std::begin(block), std::end(block), int16_t{-2048});
  }
  blocks_.values[0][1][1][63] = 2032;  // 16 x 127: white
  std::fill(std::begin(blocks_.values[1][0][0]), std::end(blocks_.values[1][0][0]), int16_t{0});
  std::fill(std::begin(blocks_.values[2][0][0]), std::end(blocks_.values[2][0][0]), int16_t{0});
  blocks_.values[2][0][0][0] = 2032;  // strong red for the top-left 2 x 2
  StoreRgb2x2(blocks_, bands_, 0);
  // Y = -2048 with Cr = 2032: R' = 2 + 712 gives 178; G' = 2 - 362 is
  // negative and gives 0; B' = 2 gives 0. The chroma serves the 2 x 2 square.
  for (int r = 0; r < 2; ++r) {
    for (int m = 0; m < 2; ++m) {
      EXPECT_EQ(bands_.planes[0].rows[r][m], 178);
      EXPECT_EQ(bands_.planes[1].rows[r][m], 0);
      EXPECT_EQ(bands_.planes[2].rows[r][m], 0);
    }
  }
  EXPECT_EQ(bands_.planes[0].rows[0][2], 0);
  // Y = 2032 (16 x 127): base 1022, shifted to 255 on every gun.
  for (int p = 0; p < 3; ++p) EXPECT_EQ(bands_.planes[p].rows[15][15], 255);
  ReleaseBandBuffers(bands_);
}

// ---------------------------------------------------------------------------
// Grey

struct GreyLayoutCase {
  const char* name;
  std::vector<Factors> factors;
  StoreRoutine store;
  SourceRule rule;
};

TEST_F(StoreTest, GreyLayoutsTakeEachPixelFromTheFirstComponent) {
  const GreyLayoutCase cases[] = {
      {"one block", {{1, 1}}, StoreGrey, kFull},
      {"luma at 2 x 2 of 4:2:0", {{2, 2}, {1, 1}, {1, 1}}, StoreGrey, kFull},
      {"luma at 4 x 2", {{4, 2}, {1, 1}, {1, 1}}, StoreGrey, kFull},
      {"luma 1 x 1 below chroma 2 x 2: 2 x 2 pixels per sample",
       {{1, 1}, {2, 2}, {2, 2}},
       StoreGreyResampled,
       [](int r, int m) { return GridSample(m / 2, r / 2); }},
      {"luma 2 x 1 below 2 x 2", {{2, 1}, {2, 2}, {1, 1}}, StoreGreyResampled,
       [](int r, int m) { return GridSample(m, r / 2); }},
      {"luma 2 x 1 against 3 x 1", {{2, 1}, {3, 1}, {1, 1}}, StoreGreyResampled,
       [](int r, int m) { return GridSample(m * 2 / 3, r); }},
  };
  for (const GreyLayoutCase& layout : cases) {
    SCOPED_TRACE(layout.name);
    SetLayout(layout.factors);
    HandSetBlocks();
    const int32_t x = 2 * Layout().mcu_width;  // the last MCU
    layout.store(blocks_, bands_, x);
    ExpectGreyBand(x, layout.rule);
    ReleaseBandBuffers(bands_);
    if (HasFatalFailure()) return;
  }
}

TEST_F(StoreTest, BlockMeansOf420GiveTwoByTwoPreviewPixels) {
  SetLayout({{2, 2}, {1, 1}, {1, 1}}, 4);
  HandSetBlocks();
  StoreBlockMeans(blocks_, bands_, 32);  // the third MCU: preview columns 4 and 5
  for (int i = 0; i < 2; ++i) {
    for (int32_t column = 0; column < Layout().stride; ++column) {
      uint8_t got = bands_.planes[0].rows[i][column];
      if (column == 4 || column == 5) {
        EXPECT_EQ(got, SampleToGrey(blocks_.values[0][column - 4][i][0]))
            << "row " << i << " column " << column;
      } else {
        EXPECT_EQ(got, kUntouched) << "row " << i << " column " << column;
      }
    }
  }
  // Only the first max_v rows of the band hold the preview.
  for (int r = 2; r < 16; ++r) EXPECT_EQ(bands_.planes[0].rows[r][4], kUntouched);
}

TEST_F(StoreTest, BlockMeansOfLumaBelowTheMaximumRepeatItsBlock) {
  // Y at 1 x 1 beside chroma 2 x 2: the one Y block serves the four preview
  // pixels; with Y 2 x 1 each column pair keeps its own block on both rows.
  SetLayout({{1, 1}, {2, 2}, {2, 2}}, 1);
  HandSetBlocks();
  StoreBlockMeans(blocks_, bands_, 0);
  const uint8_t only = SampleToGrey(blocks_.values[0][0][0][0]);
  for (int i = 0; i < 2; ++i) {
    for (int s = 0; s < 2; ++s) EXPECT_EQ(bands_.planes[0].rows[i][s], only);
  }
  ReleaseBandBuffers(bands_);

  SetLayout({{2, 1}, {2, 2}, {1, 1}}, 1);
  HandSetBlocks();
  StoreBlockMeans(blocks_, bands_, 0);
  for (int i = 0; i < 2; ++i) {
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(bands_.planes[0].rows[i][s], SampleToGrey(blocks_.values[0][s][0][0]));
    }
  }
}

// ---------------------------------------------------------------------------
// The vector bodies against the reference bodies

struct TwinCase {
  const char* name;
  std::vector<Factors> factors;
  StoreRoutine reference;
  StoreRoutine DecodeKernels::*vector;  // the routine's slot in the kernels in force
};

const TwinCase kColour1x1{"colour 1 x 1", {{1, 1}, {1, 1}, {1, 1}}, StoreRgb1x1Reference,
                          &DecodeKernels::store_rgb_1x1};
const TwinCase kColour2x2{"colour 2 x 2", {{2, 2}, {1, 1}, {1, 1}}, StoreRgb2x2Reference,
                          &DecodeKernels::store_rgb_2x2};
const TwinCase kGrey1x1{"grey 1 x 1", {{1, 1}}, StoreGreyReference, &DecodeKernels::store_grey};

TEST_F(StoreTest, VectorBodiesWriteWhatTheReferenceWritesOnRandomBlocks) {
  const TwinCase cases[] = {
      kColour1x1,
      {"colour 2 x 1", {{2, 1}, {1, 1}, {1, 1}}, StoreRgb2x1Reference,
       &DecodeKernels::store_rgb_2x1},
      kColour2x2,
      kGrey1x1,
      {"grey 2 x 1", {{2, 1}, {1, 1}, {1, 1}}, StoreGreyReference, &DecodeKernels::store_grey},
      {"grey 2 x 2", {{2, 2}, {1, 1}, {1, 1}}, StoreGreyReference, &DecodeKernels::store_grey},
      {"grey 1 x 2", {{1, 2}}, StoreGreyReference, &DecodeKernels::store_grey},
      {"grey 3 x 1", {{3, 1}}, StoreGreyReference, &DecodeKernels::store_grey},
      {"grey 3 x 3", {{3, 3}}, StoreGreyReference, &DecodeKernels::store_grey},
      {"grey 4 x 2", {{4, 2}, {1, 1}, {1, 1}}, StoreGreyReference, &DecodeKernels::store_grey},
      {"grey 4 x 4", {{4, 4}}, StoreGreyReference, &DecodeKernels::store_grey},
  };
  for (const TwinCase& c : cases) {
    SetLayout(c.factors);
    ForEachVectorTarget([&] {
      for (unsigned trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE(std::string(c.name) + ", trial " + std::to_string(trial));
        RandomBlocks(trial);
        const int32_t x = static_cast<int32_t>(trial % 3) * Layout().mcu_width;
        ASSERT_EQ(StoredBy(DecodeKernelsInForce().*c.vector, x), StoredBy(c.reference, x));
      }
    });
    ReleaseBandBuffers(bands_);
    if (HasFatalFailure()) return;
  }
}

// Each input runs through all 65536 values, beside the extremes, zero and
// random values of the other two.
TEST_F(StoreTest, VectorBodiesConvertEverySampleValueAsTheReferenceDoes) {
  const int16_t fixed[] = {-32768, -2048, -1, 0, 2047, 32767};
  for (const TwinCase& c : {kColour1x1, kColour2x2, kGrey1x1}) {
    SetLayout(c.factors, 1);
    const int slots = static_cast<int>(c.factors.size());
    ForEachVectorTarget([&] {
      std::mt19937 random(11);
      for (int varying = 0; varying < slots; ++varying) {
        for (int other = 0; other < 7; ++other) {
          SCOPED_TRACE(std::string(c.name) + ", input " + std::to_string(varying) +
                       " against " + std::to_string(other));
          int next = -32768;
          while (next < 32768) {
            for (int slot = 0; slot < slots; ++slot) {
              for (int16_t* block : UsedBlocks(slot)) {
                for (int i = 0; i < 64; ++i) {
                  block[i] = slot == varying ? static_cast<int16_t>(next++)
                             : other < 6     ? fixed[(other + slot) % 6]
                                             : static_cast<int16_t>(random());
                }
              }
            }
            ASSERT_EQ(StoredBy(DecodeKernelsInForce().*c.vector, 0), StoredBy(c.reference, 0))
                << "up to " << next;
          }
        }
      }
    });
    ReleaseBandBuffers(bands_);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
