// The 8 x 8 inverse DCT in 16-bit fixed point (ITU-T T.81 A.3.3), separable:
// one 8-point pass over each row (top row first), then over each column (left
// column first), in place.
//
// Numeric contract:
// - Constants Ck = round(32768 x cos(k pi / 16)), k = 1..7: C1 = 32138,
//   C2 = 30274, C3 = 27246, C4 = 23170, C5 = 18205, C6 = 12540, C7 = 6393.
// - M(c, x) is the upper 16 bits of the signed 32-bit product c x x, that is
//   c x x / 65536 rounded towards minus infinity. Each pass thus applies the
//   factor 1/2 C(u) of T.81 (C(0) = 1/sqrt 2) with no rounding constant and
//   no descaling: a block holding only B[0] = 16 x 8 x m gives about 16 x m
//   everywhere.
// - Every sum and difference is signed 16-bit with wrap-around. The code adds
//   the products in 32 bits and keeps the low 16 bits of each output: the sums
//   are congruent modulo 65536, so the result is the same as wrapping at every
//   step.
// - Input: dequantised coefficients (DQT value x 16 x coefficient, kept to 16
//   bits). Output: 16 x (sample - 128), not clamped.
//
// Even part:  a0 = M(C4,x0) + M(C4,x4)   a1 = M(C4,x0) - M(C4,x4)
//             s  = M(C6,x2) - M(C2,x6)   d  = M(C2,x2) + M(C6,x6)
//             e0 = a0 + d   e3 = a0 - d   e1 = a1 + s   e2 = a1 - s
// Odd part:   o0 = M(C1,x1) + M(C3,x3) + M(C5,x5) + M(C7,x7)
//             o1 = M(C3,x1) - M(C7,x3) - M(C1,x5) - M(C5,x7)
//             o2 = M(C5,x1) - M(C1,x3) + M(C7,x5) + M(C3,x7)
//             o3 = M(C7,x1) - M(C5,x3) + M(C3,x5) - M(C1,x7)
// Outputs:    x0 = e0 + o0   x7 = e0 - o0   x1 = e1 + o1   x6 = e1 - o1
//             x2 = e2 + o2   x5 = e2 - o2   x3 = e3 + o3   x4 = e3 - o3
#pragma once

#include <cstdint>
#include <span>

inline constexpr int16_t kC1 = 32138;
inline constexpr int16_t kC2 = 30274;
inline constexpr int16_t kC3 = 27246;
inline constexpr int16_t kC4 = 23170;
inline constexpr int16_t kC5 = 18205;
inline constexpr int16_t kC6 = 12540;
inline constexpr int16_t kC7 = 6393;

// One 8-point pass over x[0], x[stride], ..., x[7 * stride], in place.
void InverseDct1D(int16_t* x, int stride);

// Rows (top first), then columns (left first), in place: the variant in
// force (decode/kernels.h).
void InverseDct8x8(int16_t* block);

// The two bodies, which give the same block for every input. Reference: the
// passes of InverseDct1D, the fallback and the tests' oracle. Vector: eight
// passes at once, one per 16-bit lane, written once with Google Highway and
// compiled for each x86 instruction set (idct_vector.cpp): one row per set
// this build compiled, named by Highway's target bit, widest first.
void InverseDct8x8Reference(int16_t* block);
struct InverseDctOfTarget {
  int64_t target;
  void (*inverse_dct_8x8)(int16_t* block);
};
std::span<const InverseDctOfTarget> InverseDctVectorBodies();
