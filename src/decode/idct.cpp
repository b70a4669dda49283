#include "decode/idct.h"

#include <limits>

#include "common/word_arith.h"

namespace {

// The sum of eight products, each within 16 bits, cannot overflow the 32-bit
// accumulators.
static_assert(8 * (int64_t{1} << 15) < std::numeric_limits<int32_t>::max());
// Every constant is a positive signed 16-bit value.
static_assert(kC1 > kC2 && kC2 > kC3 && kC3 > kC4 && kC4 > kC5 && kC5 > kC6 && kC6 > kC7 &&
              kC7 > 0);

constexpr int32_t M(int16_t c, int16_t x) { return HighProduct(c, x); }

// M rounds towards minus infinity, also for negative products.
static_assert(M(kC4, 1) == 0 && M(kC4, -1) == -1);
static_assert(M(kC1, -32768) == -16069 && M(kC1, 32767) == 16068);

}  // namespace

void InverseDct1D(int16_t* x, int stride) {
  const int16_t x0 = x[0];
  const int16_t x1 = x[stride];
  const int16_t x2 = x[2 * stride];
  const int16_t x3 = x[3 * stride];
  const int16_t x4 = x[4 * stride];
  const int16_t x5 = x[5 * stride];
  const int16_t x6 = x[6 * stride];
  const int16_t x7 = x[7 * stride];

  const int32_t c4x0 = M(kC4, x0);
  const int32_t c4x4 = M(kC4, x4);
  const int32_t a0 = c4x0 + c4x4;
  const int32_t a1 = c4x0 - c4x4;
  const int32_t s = M(kC6, x2) - M(kC2, x6);
  const int32_t d = M(kC2, x2) + M(kC6, x6);
  const int32_t e0 = a0 + d;
  const int32_t e3 = a0 - d;
  const int32_t e1 = a1 + s;
  const int32_t e2 = a1 - s;

  int32_t o0 = M(kC1, x1) + M(kC3, x3);
  int32_t o1 = M(kC3, x1) - M(kC7, x3);
  int32_t o2 = M(kC5, x1) - M(kC1, x3);
  int32_t o3 = M(kC7, x1) - M(kC5, x3);
  // The products with x5 and x7 are left out when they are zero, as they
  // often are in the high-frequency rows and columns.
  if (x5 != 0) {
    o0 += M(kC5, x5);
    o1 -= M(kC1, x5);
    o2 += M(kC7, x5);
    o3 += M(kC3, x5);
  }
  if (x7 != 0) {
    o0 += M(kC7, x7);
    o1 -= M(kC5, x7);
    o2 += M(kC3, x7);
    o3 -= M(kC1, x7);
  }

  x[0] = Wrap16(e0 + o0);
  x[7 * stride] = Wrap16(e0 - o0);
  x[stride] = Wrap16(e1 + o1);
  x[6 * stride] = Wrap16(e1 - o1);
  x[2 * stride] = Wrap16(e2 + o2);
  x[5 * stride] = Wrap16(e2 - o2);
  x[3 * stride] = Wrap16(e3 + o3);
  x[4 * stride] = Wrap16(e3 - o3);
}

void InverseDct8x8Reference(int16_t* block) {
  for (int row = 0; row < 8; ++row) InverseDct1D(block + 8 * row, 1);
  for (int column = 0; column < 8; ++column) InverseDct1D(block + column, 8);
}
