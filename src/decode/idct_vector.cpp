// The vector body of the 8 x 8 inverse DCT: eight 8-point passes at once,
// written once with Google Highway and compiled for every x86 instruction
// set it targets, offered per set to the driver's choice
// (InverseDctVectorBodies).
//
// Vector k holds input x_k of eight passes, one per 16-bit lane. The
// operations are those of the numeric contract in decode/idct.h: MulHigh is
// M(c, x) (the upper 16 bits of the signed product), Add and Sub wrap at 16
// bits as every sum and difference does. Sums of several terms may be grouped
// differently from InverseDct1D: they are congruent modulo 65536, so every
// output is the same. A block is 8 rows of 8 values, so every target works on
// 128-bit vectors; the wider ones gain their three-operand forms. The
// one-lane baseline build of the body, which no table lists, runs the
// reference.
#include "decode/idct.h"

#include "common/target_table.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decode/idct_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace idct_vector {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_SCALAR

void InverseDct8x8(int16_t* HWY_RESTRICT block) { InverseDct8x8Reference(block); }

#else

namespace hn = hwy::HWY_NAMESPACE;

// One row of the block: eight 16-bit lanes.
using Row = hn::FixedTag<int16_t, 8>;
using V = hn::Vec<Row>;

// Every constant fits a signed 16-bit lane.
static_assert(kC1 <= 32767 && kC7 > 0);

HWY_INLINE V M(V c, V x) { return hn::MulHigh(c, x); }

// Eight passes: v[k] holds x_k of each pass, replaced by output k.
HWY_INLINE void Pass(V v[8]) {
  const Row d;
  const V c1 = hn::Set(d, kC1);
  const V c2 = hn::Set(d, kC2);
  const V c3 = hn::Set(d, kC3);
  const V c4 = hn::Set(d, kC4);
  const V c5 = hn::Set(d, kC5);
  const V c6 = hn::Set(d, kC6);
  const V c7 = hn::Set(d, kC7);

  const V c4x0 = M(c4, v[0]);
  const V c4x4 = M(c4, v[4]);
  const V a0 = hn::Add(c4x0, c4x4);
  const V a1 = hn::Sub(c4x0, c4x4);
  const V s = hn::Sub(M(c6, v[2]), M(c2, v[6]));
  const V dd = hn::Add(M(c2, v[2]), M(c6, v[6]));
  const V e0 = hn::Add(a0, dd);
  const V e3 = hn::Sub(a0, dd);
  const V e1 = hn::Add(a1, s);
  const V e2 = hn::Sub(a1, s);

  const V x1 = v[1];
  const V x3 = v[3];
  const V x5 = v[5];
  const V x7 = v[7];
  const V o0 = hn::Add(hn::Add(M(c1, x1), M(c3, x3)), hn::Add(M(c5, x5), M(c7, x7)));
  const V o1 = hn::Sub(hn::Sub(M(c3, x1), M(c7, x3)), hn::Add(M(c1, x5), M(c5, x7)));
  const V o2 = hn::Add(hn::Sub(M(c5, x1), M(c1, x3)), hn::Add(M(c7, x5), M(c3, x7)));
  const V o3 = hn::Add(hn::Sub(M(c7, x1), M(c5, x3)), hn::Sub(M(c3, x5), M(c1, x7)));

  v[0] = hn::Add(e0, o0);
  v[7] = hn::Sub(e0, o0);
  v[1] = hn::Add(e1, o1);
  v[6] = hn::Sub(e1, o1);
  v[2] = hn::Add(e2, o2);
  v[5] = hn::Sub(e2, o2);
  v[3] = hn::Add(e3, o3);
  v[4] = hn::Sub(e3, o3);
}

// The 8 x 8 matrix of 16-bit values in v[0..7] (one row each) transposed:
// pairs of 16-bit lanes, then of 32-bit lanes, then of 64-bit lanes
// interleaved.
HWY_INLINE void Transpose(V v[8]) {
  const Row d;
  const hn::Repartition<int32_t, Row> d32;
  const hn::Repartition<int64_t, Row> d64;
  using V32 = hn::Vec<decltype(d32)>;
  V32 t[8];
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = hn::BitCast(d32, hn::InterleaveLower(d, v[2 * k], v[2 * k + 1]));
    t[2 * k + 1] = hn::BitCast(d32, hn::InterleaveUpper(d, v[2 * k], v[2 * k + 1]));
  }
  // u[2c + half]: columns 2c and 2c + 1 of rows 0 to 3 (half 0) or 4 to 7.
  hn::Vec<decltype(d64)> u[8];
  for (int half = 0; half < 2; ++half) {
    const V32 a = t[4 * half];      // columns 0 to 3 of rows 4 half, 4 half + 1
    const V32 b = t[4 * half + 2];  // the same of the next two rows
    const V32 c = t[4 * half + 1];  // columns 4 to 7
    const V32 e = t[4 * half + 3];
    u[0 + half] = hn::BitCast(d64, hn::InterleaveLower(d32, a, b));
    u[2 + half] = hn::BitCast(d64, hn::InterleaveUpper(d32, a, b));
    u[4 + half] = hn::BitCast(d64, hn::InterleaveLower(d32, c, e));
    u[6 + half] = hn::BitCast(d64, hn::InterleaveUpper(d32, c, e));
  }
  for (int pair = 0; pair < 4; ++pair) {
    v[2 * pair] = hn::BitCast(d, hn::InterleaveLower(d64, u[2 * pair], u[2 * pair + 1]));
    v[2 * pair + 1] = hn::BitCast(d, hn::InterleaveUpper(d64, u[2 * pair], u[2 * pair + 1]));
  }
}

void InverseDct8x8(int16_t* HWY_RESTRICT block) {
  const Row d;
  V v[8];
  for (int row = 0; row < 8; ++row) v[row] = hn::LoadU(d, block + 8 * row);
  // Lane r of v[k]: x_k of row r. After the row passes v[k] holds output k
  // of each row, that is column k of the intermediate block; transposed
  // back, lane c of v[k] is x_k of column c for the column passes.
  Transpose(v);
  Pass(v);
  Transpose(v);
  Pass(v);
  for (int row = 0; row < 8; ++row) hn::StoreU(v[row], d, block + 8 * row);
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace idct_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "common/target_rows.h"

namespace {

#define INVERSE_DCT_BODIES(N) idct_vector::N::InverseDct8x8
constexpr InverseDctOfTarget kBodies[] = {MIRUKA_TARGET_ROWS(INVERSE_DCT_BODIES)};

}  // namespace

std::span<const InverseDctOfTarget> InverseDctVectorBodies() { return RowsBeforeEnd(kBodies); }
#endif  // HWY_ONCE
