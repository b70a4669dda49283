// The 16-bit helpers against a reference written from their definitions:
// residues modulo 65536 folded into -32768..32767, and floor division.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "common/word_arith.h"

namespace {

// The signed 16-bit value congruent to v modulo 65536.
int64_t Fold(int64_t v) {
  int64_t r = ((v % 65536) + 65536) % 65536;
  return r >= 32768 ? r - 65536 : r;
}

// v / d rounded towards minus infinity, d > 0.
int64_t FloorDivide(int64_t v, int64_t d) {
  int64_t q = v / d;
  return (v % d != 0 && v < 0) ? q - 1 : q;
}

TEST(WordArith, MatchesModularAndFloorReferenceOnEdgesAndRandomValues) {
  std::vector<int32_t> values = {-32768, -32767, -2, -1, 0, 1, 2, 32766, 32767};
  std::mt19937 random(16);
  std::uniform_int_distribution<int32_t> any16(-32768, 32767);
  for (int i = 0; i < 2000; ++i) values.push_back(any16(random));
  for (int32_t a : values) {
    EXPECT_EQ(Wrap16(a + 65536 * 3), Fold(a)) << a;
    for (int n : {0, 1, 3, 8, 15}) {
      EXPECT_EQ(ShiftRightArith(static_cast<int16_t>(a), n), FloorDivide(a, int64_t{1} << n)) << a;
    }
  }
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    const auto a = static_cast<int16_t>(values[i]);
    const auto b = static_cast<int16_t>(values[i + 1]);
    EXPECT_EQ(Add16(a, b), Fold(int64_t{a} + b)) << a << " + " << b;
    EXPECT_EQ(Sub16(a, b), Fold(int64_t{a} - b)) << a << " - " << b;
    EXPECT_EQ(LowProduct(a, b), Fold(int64_t{a} * b)) << a << " x " << b;
    EXPECT_EQ(HighProduct(a, b), FloorDivide(int64_t{a} * b, 65536)) << a << " x " << b;
  }
}

}  // namespace
