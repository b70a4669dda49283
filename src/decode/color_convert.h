// The integer colour and grey conversions of decoded samples, which hold
// 16 x (level - 128) as signed 16-bit values. Inline: the store routines run
// them for every pixel.
#pragma once

#include <cstdint>

#include "common/word_arith.h"

struct Rgb {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

// A gun before the final division by 4: negative gives 0, 256 or more 255.
constexpr uint8_t ClampGun(int32_t quadrupled) {
  if (quadrupled < 0) return 0;
  int32_t level = quadrupled >> 2;
  return level > 255 ? 255 : static_cast<uint8_t>(level);
}

// YCbCr to RGB with the JFIF multipliers 1.402, 0.34414, 0.71414 and 1.772 in
// units of 1/16384, and the luma scale 1 (16384 / 16384).
inline constexpr int16_t kCrToRed = 22970;
inline constexpr int16_t kCbToGreen = 5638;
inline constexpr int16_t kCrToGreen = 11700;
inline constexpr int16_t kCbToBlue = 29032;
inline constexpr int16_t kLumaScale = 16384;

// The conversion in two halves, the same integer steps: the chroma terms of
// each gun, which the store routines share among the pixels one chroma
// sample serves, and the luma base.
struct ChromaTerms {
  int32_t red;
  int32_t green;
  int32_t blue;
};

constexpr ChromaTerms ChromaTermsOf(int16_t cb, int16_t cr) {
  return ChromaTerms{HighProduct(cr, kCrToRed),
                     -HighProduct(cb, kCbToGreen) - HighProduct(cr, kCrToGreen),
                     HighProduct(cb, kCbToBlue)};
}

// The added 2 rounds the final division by 4.
constexpr int32_t LumaBase(int16_t y) { return HighProduct(Add16(y, 2048), kLumaScale) + 2; }

constexpr Rgb ConvertWithChroma(int16_t y, const ChromaTerms& chroma) {
  const int32_t base = LumaBase(y);
  return Rgb{ClampGun(base + chroma.red), ClampGun(base + chroma.green),
             ClampGun(base + chroma.blue)};
}

constexpr Rgb ConvertYccToRgb(int16_t y, int16_t cb, int16_t cr) {
  return ConvertWithChroma(y, ChromaTermsOf(cb, cr));
}

// g = (s + 8) / 16 + 128, the division truncating towards zero, clamped.
constexpr uint8_t SampleToGrey(int16_t s) {
  int32_t g = Add16(s, 8) / 16 + 128;
  if (g < 0) return 0;
  return g > 255 ? 255 : static_cast<uint8_t>(g);
}

static_assert(ConvertYccToRgb(0, 0, 0).r == 128 && ConvertYccToRgb(0, 0, 0).g == 128);
static_assert(ConvertYccToRgb(-2048, 0, 0).b == 0);
static_assert(ConvertYccToRgb(16 * 127, 0, 0).r == 255);
// Truncation towards zero: level 0 (s = -2048) comes out as 1.
static_assert(SampleToGrey(0) == 128 && SampleToGrey(-2048) == 1 && SampleToGrey(-2056) == 0);
static_assert(SampleToGrey(2047) == 255);
