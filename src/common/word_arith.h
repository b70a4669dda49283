// The 16-bit integer semantics of the viewer: values wrap on 16 bits, shifts
// of signed values are arithmetic, fixed-point products keep the upper half of
// the signed 32-bit product. C++20 defines every one of these conversions and
// shifts, so none of them is undefined behaviour.
#pragma once

#include <cstdint>

// The low 16 bits of v, read as a signed value.
constexpr int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// a + b and a - b on 16 bits, wrapping.
constexpr int16_t Add16(int16_t a, int16_t b) { return Wrap16(int32_t{a} + b); }
constexpr int16_t Sub16(int16_t a, int16_t b) { return Wrap16(int32_t{a} - b); }

// The low 16 bits of the signed product a x b.
constexpr int16_t LowProduct(int16_t a, int16_t b) { return Wrap16(int32_t{a} * b); }

// The upper 16 bits of the signed 32-bit product c x x: c x x / 65536
// rounded towards minus infinity.
constexpr int16_t HighProduct(int16_t c, int16_t x) {
  return static_cast<int16_t>((int32_t{c} * x) >> 16);
}

// v / 2^n rounded towards minus infinity.
constexpr int16_t ShiftRightArith(int16_t v, int n) { return static_cast<int16_t>(v >> n); }

static_assert(Wrap16(36720) == -28816);
static_assert(HighProduct(-1, 1) == -1);
static_assert(ShiftRightArith(-12, 3) == -2);
