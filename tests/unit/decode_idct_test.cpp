#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "decode/idct.h"
#include "decode/kernels.h"
#include "vector_targets.h"

namespace {

using Block = std::array<int16_t, 64>;

// The formulas evaluated step by step: M from an exact floor division, every
// sum and difference wrapped to 16 bits as it is formed.
int16_t W(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
int16_t M(int c, int16_t x) {
  return static_cast<int16_t>(std::floor(static_cast<double>(c) * x / 65536.0));
}

void ReferenceIdct1D(int16_t* x, int stride) {
  const int C1 = 32138, C2 = 30274, C3 = 27246, C4 = 23170, C5 = 18205, C6 = 12540, C7 = 6393;
  int16_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = x[i * stride];
  int16_t a0 = W(M(C4, v[0]) + M(C4, v[4]));
  int16_t a1 = W(M(C4, v[0]) - M(C4, v[4]));
  int16_t s = W(M(C6, v[2]) - M(C2, v[6]));
  int16_t d = W(M(C2, v[2]) + M(C6, v[6]));
  int16_t e0 = W(a0 + d), e3 = W(a0 - d), e1 = W(a1 + s), e2 = W(a1 - s);
  int16_t o0 = W(W(W(M(C1, v[1]) + M(C3, v[3])) + M(C5, v[5])) + M(C7, v[7]));
  int16_t o1 = W(W(W(M(C3, v[1]) - M(C7, v[3])) - M(C1, v[5])) - M(C5, v[7]));
  int16_t o2 = W(W(W(M(C5, v[1]) - M(C1, v[3])) + M(C7, v[5])) + M(C3, v[7]));
  int16_t o3 = W(W(W(M(C7, v[1]) - M(C5, v[3])) + M(C3, v[5])) - M(C1, v[7]));
  const int16_t out[8] = {W(e0 + o0), W(e1 + o1), W(e2 + o2), W(e3 + o3),
                          W(e3 - o3), W(e2 - o2), W(e1 - o1), W(e0 - o0)};
  for (int i = 0; i < 8; ++i) x[i * stride] = out[i];
}

Block ReferenceIdct8x8(Block b) {
  for (int row = 0; row < 8; ++row) ReferenceIdct1D(b.data() + 8 * row, 1);
  for (int column = 0; column < 8; ++column) ReferenceIdct1D(b.data() + column, 8);
  return b;
}

// The inverse DCT of T.81 A.3.3 in floating point.
std::array<double, 64> ExactIdct(const Block& b) {
  std::array<double, 64> out{};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
          double cu = u == 0 ? std::numbers::sqrt2 / 2 : 1.0;
          double cv = v == 0 ? std::numbers::sqrt2 / 2 : 1.0;
          sum += cu * cv * b[v * 8 + u] * std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                 std::cos((2 * y + 1) * v * std::numbers::pi / 16);
        }
      }
      out[y * 8 + x] = sum / 4;
    }
  }
  return out;
}

// Random blocks of four kinds: sparse as decoded data is, dense, full 16-bit
// range, where the sums wrap, and the extremes of the range, where the
// products are largest and nearly every sum wraps.
Block RandomBlock(std::mt19937& random, int kind) {
  constexpr int16_t kExtremes[] = {-32768, -32767, -16384, -1, 0, 1, 16383, 32767};
  Block b{};
  for (int i = 0; i < 64; ++i) {
    switch (kind) {
      case 3:
        b[i] = kExtremes[random() % 8];
        break;
      case 0:
        if (random() % 5 == 0)
          b[i] = static_cast<int16_t>(static_cast<int>(random() % 4001) - 2000);
        break;
      case 1:
        b[i] = static_cast<int16_t>(static_cast<int>(random() % 801) - 400);
        break;
      default:
        b[i] = static_cast<int16_t>(random());
        break;
    }
  }
  b[0] = static_cast<int16_t>(b[0] * (kind >= 2 ? 1 : 4));
  return b;
}

// The reference body, and the entry with the kernels the product chose.
TEST(InverseDct, TheReferenceMatchesTheFormulasOnRandomBlocksIncludingWrap) {
  std::mt19937 random(3);
  for (int trial = 0; trial < 4000; ++trial) {
    Block block = RandomBlock(random, trial % 4);
    if (trial % 7 == 0) block[5 * 8 + trial % 8] = 0, block[7] = 0;  // the x5 / x7 shortcuts
    Block expected = ReferenceIdct8x8(block);
    Block got = block;
    InverseDct8x8Reference(got.data());
    ASSERT_EQ(got, expected) << "trial " << trial;
    got = block;
    InverseDct8x8(got.data());
    ASSERT_EQ(got, expected) << "entry, trial " << trial;
  }
}

// Random blocks of every kind; blocks of one repeated extreme value; single
// extreme coefficients at every position, alone and beside an extreme DC
// (the largest products and the sums that wrap most).
std::vector<Block> VectorCases() {
  std::vector<Block> blocks;
  std::mt19937 random(13);
  for (int trial = 0; trial < 4000; ++trial) blocks.push_back(RandomBlock(random, trial % 4));
  const int16_t values[] = {-32768, -32767, 32767, 32766, -1, 1};
  for (int16_t value : values) {
    Block flat;
    flat.fill(value);
    blocks.push_back(flat);
    for (int i = 0; i < 64; ++i) {
      Block single{};
      single[i] = value;
      blocks.push_back(single);
      for (int16_t dc : values) {
        single[0] = dc;
        blocks.push_back(single);
      }
    }
  }
  return blocks;
}

TEST(InverseDct, TheVectorBodyMatchesTheReferenceOnEveryTarget) {
  const std::vector<Block> blocks = VectorCases();
  ForEachVectorTarget([&] {
    for (std::size_t n = 0; n < blocks.size(); ++n) {
      Block expected = blocks[n];
      InverseDct8x8Reference(expected.data());
      Block got = blocks[n];
      DecodeKernelsInForce().inverse_dct_8x8(got.data());
      ASSERT_EQ(got, expected) << "block " << n;
    }
  });
}

TEST(InverseDct, OnePassMatchesTheFormulasAtAnyStride) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 2000; ++trial) {
    Block block = RandomBlock(random, trial % 3);
    if (trial % 4 == 0) block[5] = 0;
    if (trial % 3 == 0) block[7] = 0;
    int stride = trial % 2 ? 1 : 8;
    Block expected = block;
    ReferenceIdct1D(expected.data(), stride);
    InverseDct1D(block.data(), stride);
    ASSERT_EQ(block, expected) << "trial " << trial;
  }
}

// Away from wrap-around the result is the true inverse DCT within the
// truncation of the products. Each pass truncates up to six products per
// output, and the column pass carries the row pass's errors with a gain below
// three; these blocks stay within 17 units (about one sample level) and 1.4 on
// average. A wrong constant or sign is off by hundreds.
TEST(InverseDct, ApproximatesTheExactTransform) {
  std::mt19937 random(9);
  double worst = 0;
  double total = 0;
  for (int trial = 0; trial < 400; ++trial) {
    Block block = RandomBlock(random, trial % 2);
    if (trial < 64) {  // each basis function alone
      block.fill(0);
      block[trial] = trial % 2 ? 3000 : -3000;
    }
    std::array<double, 64> exact = ExactIdct(block);
    InverseDct8x8Reference(block.data());
    for (int i = 0; i < 64; ++i) {
      worst = std::max(worst, std::abs(block[i] - exact[i]));
      total += std::abs(block[i] - exact[i]);
    }
  }
  EXPECT_LT(worst, 24.0);
  EXPECT_LT(total / (400 * 64), 3.0);
}

TEST(InverseDct, DcOnlyBlockIsFlat) {
  Block block{};
  block[0] = 16 * 8 * 10;
  InverseDct8x8Reference(block.data());
  Block expected;
  expected.fill(159);  // M(C4, M(C4, 1280)) = M(C4, 452): 16 x 10 less the truncation
  EXPECT_EQ(block, expected);
}

}  // namespace
