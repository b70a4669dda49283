// ConvertYccToRgb and SampleToGrey of decode/color_convert.h on eight
// samples at once (SSE2, x86-64 only), the same integer steps in 16-bit
// lanes, so every level is the same.
//
// Why 16 bits suffice: HighProduct is _mm_mulhi_epi16; Add16(y, 2048) is the
// wrapping _mm_add_epi16. The terms stay far inside 16 bits, so none of the
// 32-bit sums of the plain code wraps here: the luma base lies in
// [-8190, 8193] (a value >> 2, plus 2), the red term in [-11485, 11484], the
// green term in [-8667, 8669], the blue term in [-14516, 14515]; a gun before
// its division by 4 thus lies within +-22709. ClampGun (negative gives 0,
// 256 or more gives 255, after an arithmetic shift by 2) is _mm_srai_epi16
// followed by the signed-to-unsigned saturation of _mm_packus_epi16.
#pragma once

#if defined(__x86_64__)

#include <emmintrin.h>

#include "decode/color_convert.h"

static_assert(kCrToRed == 22970 && kCbToGreen == 5638 && kCrToGreen == 11700 &&
              kCbToBlue == 29032 && kLumaScale == 16384,
              "the ranges above hold for these multipliers");

// The chroma terms of eight Cb, Cr pairs, one per lane.
struct ChromaTerms8 {
  __m128i red;
  __m128i green;
  __m128i blue;
};

inline ChromaTerms8 ChromaTermsOf8(__m128i cb, __m128i cr) {
  const __m128i green_cb = _mm_mulhi_epi16(cb, _mm_set1_epi16(kCbToGreen));
  const __m128i green_cr = _mm_mulhi_epi16(cr, _mm_set1_epi16(kCrToGreen));
  return ChromaTerms8{_mm_mulhi_epi16(cr, _mm_set1_epi16(kCrToRed)),
                      _mm_sub_epi16(_mm_sub_epi16(_mm_setzero_si128(), green_cb), green_cr),
                      _mm_mulhi_epi16(cb, _mm_set1_epi16(kCbToBlue))};
}

// Each term of lanes 0 to 3 twice (the pixel pairs of the left half of a
// chroma row), or of lanes 4 to 7 twice (the right half).
inline ChromaTerms8 LowTermsDoubled(const ChromaTerms8& t) {
  return ChromaTerms8{_mm_unpacklo_epi16(t.red, t.red), _mm_unpacklo_epi16(t.green, t.green),
                      _mm_unpacklo_epi16(t.blue, t.blue)};
}
inline ChromaTerms8 HighTermsDoubled(const ChromaTerms8& t) {
  return ChromaTerms8{_mm_unpackhi_epi16(t.red, t.red), _mm_unpackhi_epi16(t.green, t.green),
                      _mm_unpackhi_epi16(t.blue, t.blue)};
}

// LumaBase of eight samples.
inline __m128i LumaBase8(__m128i y) {
  const __m128i shifted = _mm_add_epi16(y, _mm_set1_epi16(2048));
  return _mm_add_epi16(_mm_mulhi_epi16(shifted, _mm_set1_epi16(kLumaScale)), _mm_set1_epi16(2));
}

// The three guns of eight pixels as 16-bit values, shifted but not yet
// clamped: _mm_packus_epi16 clamps them to the levels of ClampGun.
struct Guns8 {
  __m128i r;
  __m128i g;
  __m128i b;
};

inline Guns8 ConvertWithChroma8(__m128i y, const ChromaTerms8& chroma) {
  const __m128i base = LumaBase8(y);
  return Guns8{_mm_srai_epi16(_mm_add_epi16(base, chroma.red), 2),
               _mm_srai_epi16(_mm_add_epi16(base, chroma.green), 2),
               _mm_srai_epi16(_mm_add_epi16(base, chroma.blue), 2)};
}

// Sixteen levels of one gun: lanes of `low` then lanes of `high`.
inline __m128i ClampGuns16(__m128i low, __m128i high) { return _mm_packus_epi16(low, high); }

// SampleToGrey of eight samples as 16-bit values, not yet clamped: the
// division truncating towards zero adds 15 to negative values before the
// arithmetic shift (t + 15 cannot wrap for t < 0).
inline __m128i SampleToGrey8(__m128i s) {
  const __m128i t = _mm_add_epi16(s, _mm_set1_epi16(8));
  const __m128i bias = _mm_srli_epi16(_mm_srai_epi16(t, 15), 12);  // 15 where t < 0
  const __m128i quotient = _mm_srai_epi16(_mm_add_epi16(t, bias), 4);
  return _mm_add_epi16(quotient, _mm_set1_epi16(128));
}

#endif  // defined(__x86_64__)
