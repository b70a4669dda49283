// The 8 x 8 inverse DCT with SSE2, eight 8-point passes at once: vector k
// holds input x_k of eight passes, one per 16-bit lane. The operations are
// those of the numeric contract in decode/idct.h: _mm_mulhi_epi16 is M(c, x)
// (the upper 16 bits of the signed product), _mm_add_epi16 and
// _mm_sub_epi16 wrap at 16 bits as every sum and difference does. Sums of
// several terms may be grouped differently from InverseDct1D: they are
// congruent modulo 65536, so every output is the same.
#include "decode/idct.h"

#if defined(__x86_64__)

#include <emmintrin.h>

namespace {

// Every constant fits a signed 16-bit lane.
static_assert(kC1 <= 32767 && kC7 > 0);

inline __m128i M(__m128i c, __m128i x) { return _mm_mulhi_epi16(c, x); }
inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }

// Eight passes: v[k] holds x_k of each pass, replaced by output k.
inline void Pass(__m128i v[8]) {
  const __m128i c1 = _mm_set1_epi16(kC1);
  const __m128i c2 = _mm_set1_epi16(kC2);
  const __m128i c3 = _mm_set1_epi16(kC3);
  const __m128i c4 = _mm_set1_epi16(kC4);
  const __m128i c5 = _mm_set1_epi16(kC5);
  const __m128i c6 = _mm_set1_epi16(kC6);
  const __m128i c7 = _mm_set1_epi16(kC7);

  const __m128i c4x0 = M(c4, v[0]);
  const __m128i c4x4 = M(c4, v[4]);
  const __m128i a0 = Add(c4x0, c4x4);
  const __m128i a1 = Sub(c4x0, c4x4);
  const __m128i s = Sub(M(c6, v[2]), M(c2, v[6]));
  const __m128i d = Add(M(c2, v[2]), M(c6, v[6]));
  const __m128i e0 = Add(a0, d);
  const __m128i e3 = Sub(a0, d);
  const __m128i e1 = Add(a1, s);
  const __m128i e2 = Sub(a1, s);

  const __m128i x1 = v[1];
  const __m128i x3 = v[3];
  const __m128i x5 = v[5];
  const __m128i x7 = v[7];
  const __m128i o0 = Add(Add(M(c1, x1), M(c3, x3)), Add(M(c5, x5), M(c7, x7)));
  const __m128i o1 = Sub(Sub(M(c3, x1), M(c7, x3)), Add(M(c1, x5), M(c5, x7)));
  const __m128i o2 = Add(Sub(M(c5, x1), M(c1, x3)), Add(M(c7, x5), M(c3, x7)));
  const __m128i o3 = Add(Sub(M(c7, x1), M(c5, x3)), Sub(M(c3, x5), M(c1, x7)));

  v[0] = Add(e0, o0);
  v[7] = Sub(e0, o0);
  v[1] = Add(e1, o1);
  v[6] = Sub(e1, o1);
  v[2] = Add(e2, o2);
  v[5] = Sub(e2, o2);
  v[3] = Add(e3, o3);
  v[4] = Sub(e3, o3);
}

// The 8 x 8 matrix of 16-bit values in v[0..7] (one row each) transposed.
inline void Transpose(__m128i v[8]) {
  const __m128i t0 = _mm_unpacklo_epi16(v[0], v[1]);
  const __m128i t1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i t2 = _mm_unpacklo_epi16(v[2], v[3]);
  const __m128i t3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i t4 = _mm_unpacklo_epi16(v[4], v[5]);
  const __m128i t5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i t6 = _mm_unpacklo_epi16(v[6], v[7]);
  const __m128i t7 = _mm_unpackhi_epi16(v[6], v[7]);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2);  // columns 0, 1 of rows 0 to 3
  const __m128i u1 = _mm_unpackhi_epi32(t0, t2);  // columns 2, 3
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3);  // columns 4, 5
  const __m128i u3 = _mm_unpackhi_epi32(t1, t3);  // columns 6, 7
  const __m128i u4 = _mm_unpacklo_epi32(t4, t6);  // the same of rows 4 to 7
  const __m128i u5 = _mm_unpackhi_epi32(t4, t6);
  const __m128i u6 = _mm_unpacklo_epi32(t5, t7);
  const __m128i u7 = _mm_unpackhi_epi32(t5, t7);
  v[0] = _mm_unpacklo_epi64(u0, u4);
  v[1] = _mm_unpackhi_epi64(u0, u4);
  v[2] = _mm_unpacklo_epi64(u1, u5);
  v[3] = _mm_unpackhi_epi64(u1, u5);
  v[4] = _mm_unpacklo_epi64(u2, u6);
  v[5] = _mm_unpackhi_epi64(u2, u6);
  v[6] = _mm_unpacklo_epi64(u3, u7);
  v[7] = _mm_unpackhi_epi64(u3, u7);
}

}  // namespace

void InverseDct8x8Sse2(int16_t* block) {
  __m128i v[8];
  for (int row = 0; row < 8; ++row) {
    v[row] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * row));
  }
  // Lane r of v[k]: x_k of row r. After the row passes v[k] holds output k
  // of each row, that is column k of the intermediate block; transposed
  // back, lane c of v[k] is x_k of column c for the column passes.
  Transpose(v);
  Pass(v);
  Transpose(v);
  Pass(v);
  for (int row = 0; row < 8; ++row) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * row), v[row]);
  }
}

#endif  // defined(__x86_64__)
