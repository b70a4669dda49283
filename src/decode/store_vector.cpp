// The vector store routines of the common layouts, written once with Google
// Highway and compiled for every x86 instruction set it targets; the widest
// the processor runs is taken at the first call. They write the bytes
// StoreRgb1x1Reference, StoreRgb2x1Reference, StoreRgb2x2Reference and
// StoreGreyReference write, and no others: the MCU's columns x to
// x + 8 max_h - 1 of its rows.
//
// The work unit is sixteen pixels, converted in one vector of sixteen 16-bit
// lanes on the 256-bit and 512-bit targets, in two of eight on the 128-bit
// ones, and written with one store of sixteen levels per gun: a whole band
// row of a 2 x 1 or 2 x 2 MCU, or two block rows of a 1 x 1 MCU or of a grey
// block (eight levels to each row).
//
// The conversions are ConvertYccToRgb and SampleToGrey of
// decode/color_convert.h, the same integer steps in 16-bit lanes. Why 16 bits
// suffice: HighProduct is MulHigh; Add16(y, 2048) is the wrapping Add. The
// terms stay far inside 16 bits, so none of the 32-bit sums of the reference
// wraps here: the luma base lies in [-8190, 8193] (a value >> 2, plus 2), the
// red term in [-11485, 11484], the green term in [-8667, 8669], the blue term
// in [-14516, 14515]; a gun before its division by 4 thus lies within
// +-22709. ClampGun (negative gives 0, 256 or more gives 255, after an
// arithmetic shift by 2) is ShiftRight followed by the signed-to-unsigned
// saturation of DemoteTo. Highway's one-lane fallback target (a processor
// without SSSE3) runs the reference bodies.
#include "decode/color_convert.h"
#include "decode/store.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decode/store_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

static_assert(kCrToRed == 22970 && kCbToGreen == 5638 && kCrToGreen == 11700 &&
                  kCbToBlue == 29032 && kLumaScale == 16384,
              "the ranges above hold for these multipliers");

HWY_BEFORE_NAMESPACE();
namespace store_vector {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_SCALAR

void StoreRgb1x1(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  StoreRgb1x1Reference(blocks, bands, x);
}
void StoreRgb2x1(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  StoreRgb2x1Reference(blocks, bands, x);
}
void StoreRgb2x2(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  StoreRgb2x2Reference(blocks, bands, x);
}
void StoreGrey(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  StoreGreyReference(blocks, bands, x);
}

#else

namespace hn = hwy::HWY_NAMESPACE;

// Samples: 8 or 16 lanes of 16 bits. Sixteen: the levels of sixteen pixels,
// a byte each, what one store writes.
using Samples = hn::CappedTag<int16_t, 16>;
using Sixteen = hn::Full128<uint8_t>;
using V = hn::Vec<Samples>;
constexpr int kLanes = static_cast<int>(hn::MaxLanes(Samples()));
// Vectors per sixteen pixels.
constexpr int kParts = 16 / kLanes;
static_assert(kLanes == 8 || kLanes == 16);

// ---------------------------------------------------------------------------
// The conversions

struct ChromaTermsV {
  V red;
  V green;
  V blue;
};

HWY_INLINE ChromaTermsV ChromaTermsOf(V cb, V cr) {
  const Samples d;
  const V green_cb = hn::MulHigh(cb, hn::Set(d, kCbToGreen));
  const V green_cr = hn::MulHigh(cr, hn::Set(d, kCrToGreen));
  return ChromaTermsV{hn::MulHigh(cr, hn::Set(d, kCrToRed)),
                      hn::Sub(hn::Sub(hn::Zero(d), green_cb), green_cr),
                      hn::MulHigh(cb, hn::Set(d, kCbToBlue))};
}

HWY_INLINE V LumaBase(V y) {
  const Samples d;
  const V shifted = hn::Add(y, hn::Set(d, 2048));
  return hn::Add(hn::MulHigh(shifted, hn::Set(d, kLumaScale)), hn::Set(d, 2));
}

// The three guns of the pixels of `y` before their division by 4.
struct Guns {
  V r;
  V g;
  V b;
};

HWY_INLINE Guns ConvertWithChroma(V y, const ChromaTermsV& chroma) {
  const V base = LumaBase(y);
  return Guns{hn::Add(base, chroma.red), hn::Add(base, chroma.green), hn::Add(base, chroma.blue)};
}

HWY_INLINE V LevelOfGun(V quadrupled) { return hn::ShiftRight<2>(quadrupled); }

// SampleToGrey before the clamping: the division truncating towards zero
// adds 15 to negative values before the arithmetic shift (t + 15 cannot wrap
// for t < 0).
HWY_INLINE V GreyOfSample(V s) {
  const Samples d;
  const V t = hn::Add(s, hn::Set(d, 8));
  const V bias = hn::And(hn::ShiftRight<15>(t), hn::Set(d, 15));
  const V quotient = hn::ShiftRight<4>(hn::Add(t, bias));
  return hn::Add(quotient, hn::Set(d, 128));
}

// ---------------------------------------------------------------------------
// Clamping, loads and stores. The helpers that depend on the width take its
// tag, so that only the branch of the target's width is compiled.

// Sixteen levels, each clamped to 0 to 255: the lanes of parts[0], then
// those of parts[1] where a vector holds eight.
template <class D>
HWY_INLINE hn::Vec<Sixteen> ClampSixteen(D, const hn::Vec<D>* parts) {
  if constexpr (hn::MaxLanes(D()) == 8) {
    const hn::Rebind<uint8_t, D> eight;
    return hn::Combine(Sixteen(), hn::DemoteTo(eight, parts[1]), hn::DemoteTo(eight, parts[0]));
  } else {
    return hn::DemoteTo(Sixteen(), parts[0]);
  }
}

// Sixteen levels, eight to `first` and eight to `second`.
HWY_INLINE void StoreHalves(hn::Vec<Sixteen> levels, uint8_t* first, uint8_t* second) {
  const hn::Half<Sixteen> eight;
  hn::StoreU(hn::LowerHalf(eight, levels), eight, first);
  hn::StoreU(hn::UpperHalf(eight, levels), eight, second);
}

// Part `part` of sixteen samples: eight from `left` then eight from `right`.
template <class D>
HWY_INLINE hn::Vec<D> LoadSixteen(D d, const int16_t* left, const int16_t* right, int part) {
  if constexpr (hn::MaxLanes(D()) == 8) {
    return hn::LoadU(d, part == 0 ? left : right);
  } else {
    const hn::Half<D> half;
    return hn::Combine(d, hn::LoadU(half, right), hn::LoadU(half, left));
  }
}

// Part `part` of eight chroma samples each taken twice: s0 s0 s1 s1 ... s7 s7,
// one per pixel of a pixel pair.
template <class D>
HWY_INLINE hn::Vec<D> LoadDoubled(D d, const int16_t* samples, int part) {
  if constexpr (hn::MaxLanes(D()) == 8) {
    const hn::Vec<D> s = hn::LoadU(d, samples);
    return part == 0 ? hn::InterleaveLower(d, s, s) : hn::InterleaveUpper(d, s, s);
  } else {
    const hn::Half<D> half;
    const hn::Vec<decltype(half)> s = hn::LoadU(half, samples);
    return hn::Combine(d, hn::InterleaveUpper(half, s, s), hn::InterleaveLower(half, s, s));
  }
}

HWY_INLINE uint8_t* PlaneRow(BandBuffers& bands, int plane, int r, int32_t x) {
  return bands.planes[plane].rows[r] + x;
}

// The chroma terms of eight chroma samples, each serving a pixel pair of a
// sixteen-pixel run: part k serves the pixels of LoadSixteen's part k.
struct DoubledChroma {
  ChromaTermsV parts[kParts];
};

HWY_INLINE DoubledChroma DoubledChromaOf(const int16_t* cb, const int16_t* cr) {
  DoubledChroma chroma;
  for (int part = 0; part < kParts; ++part) {
    chroma.parts[part] =
        ChromaTermsOf(LoadDoubled(Samples(), cb, part), LoadDoubled(Samples(), cr, part));
  }
  return chroma;
}

// Sixteen pixels of band row r from eight luma samples of `left` and eight
// of `right`.
HWY_INLINE void StoreSixteenPixels(BandBuffers& bands, int r, int32_t x, const int16_t* left,
                                   const int16_t* right, const DoubledChroma& chroma) {
  V red[kParts];
  V green[kParts];
  V blue[kParts];
  for (int part = 0; part < kParts; ++part) {
    const Guns guns =
        ConvertWithChroma(LoadSixteen(Samples(), left, right, part), chroma.parts[part]);
    red[part] = LevelOfGun(guns.r);
    green[part] = LevelOfGun(guns.g);
    blue[part] = LevelOfGun(guns.b);
  }
  hn::StoreU(ClampSixteen(Samples(), red), Sixteen(), PlaneRow(bands, 0, r, x));
  hn::StoreU(ClampSixteen(Samples(), green), Sixteen(), PlaneRow(bands, 1, r, x));
  hn::StoreU(ClampSixteen(Samples(), blue), Sixteen(), PlaneRow(bands, 2, r, x));
}

// ---------------------------------------------------------------------------
// The store routines

// Two block rows per step: sixteen levels per gun, half to each band row.
void StoreRgb1x1(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const Samples d;
  const int16_t* y = blocks.values[0][0][0];
  const int16_t* cb = blocks.values[1][0][0];
  const int16_t* cr = blocks.values[2][0][0];
  for (int r = 0; r < 8; r += 2) {
    V red[kParts];
    V green[kParts];
    V blue[kParts];
    for (int part = 0; part < kParts; ++part) {
      const int at = 8 * r + part * kLanes;
      const Guns guns = ConvertWithChroma(
          hn::LoadU(d, y + at), ChromaTermsOf(hn::LoadU(d, cb + at), hn::LoadU(d, cr + at)));
      red[part] = LevelOfGun(guns.r);
      green[part] = LevelOfGun(guns.g);
      blue[part] = LevelOfGun(guns.b);
    }
    StoreHalves(ClampSixteen(d, red), PlaneRow(bands, 0, r, x), PlaneRow(bands, 0, r + 1, x));
    StoreHalves(ClampSixteen(d, green), PlaneRow(bands, 1, r, x), PlaneRow(bands, 1, r + 1, x));
    StoreHalves(ClampSixteen(d, blue), PlaneRow(bands, 2, r, x), PlaneRow(bands, 2, r + 1, x));
  }
}

// Chroma row r serves band row r: its left four samples the left block's
// pixel pairs, its right four the right block's.
void StoreRgb2x1(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  for (int r = 0; r < 8; ++r) {
    const int at = 8 * r;
    const DoubledChroma chroma =
        DoubledChromaOf(blocks.values[1][0][0] + at, blocks.values[2][0][0] + at);
    StoreSixteenPixels(bands, r, x, blocks.values[0][0][0] + at, blocks.values[0][1][0] + at,
                       chroma);
  }
}

// Chroma row j x 4 + p serves band rows j x 8 + 2p and the one below, luma
// rows 2p and 2p + 1 of the blocks in block row j.
void StoreRgb2x2(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  for (int j = 0; j < 2; ++j) {
    const int16_t* left = blocks.values[0][0][j];
    const int16_t* right = blocks.values[0][1][j];
    for (int row_pair = 0; row_pair < 4; ++row_pair) {
      const int chroma_at = 8 * (j * 4 + row_pair);
      const DoubledChroma chroma =
          DoubledChromaOf(blocks.values[1][0][0] + chroma_at, blocks.values[2][0][0] + chroma_at);
      const int band_row = j * 8 + row_pair * 2;
      const int top = row_pair * 16;
      StoreSixteenPixels(bands, band_row, x, left + top, right + top, chroma);
      StoreSixteenPixels(bands, band_row + 1, x, left + top + 8, right + top + 8, chroma);
    }
  }
}

// Sixteen grey levels of two runs of eight samples.
HWY_INLINE hn::Vec<Sixteen> GreySixteen(const int16_t* first, const int16_t* second) {
  V grey[kParts];
  for (int part = 0; part < kParts; ++part) {
    grey[part] = GreyOfSample(LoadSixteen(Samples(), first, second, part));
  }
  return ClampSixteen(Samples(), grey);
}

// Block (k, j) gives band rows 8j to 8j + 7, columns 8k to 8k + 7: two of its
// rows per step.
void StoreGrey(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const McuLayout& layout = bands.layout;
  for (int j = 0; j < layout.max_v; ++j) {
    for (int k = 0; k < layout.max_h; ++k) {
      const int16_t* in = blocks.values[0][k][j];
      const int32_t column = x + 8 * k;
      for (int row = 0; row < 8; row += 2) {
        const int r = 8 * j + row;
        StoreHalves(GreySixteen(in + 8 * row, in + 8 * row + 8), PlaneRow(bands, 0, r, column),
                    PlaneRow(bands, 0, r + 1, column));
      }
    }
  }
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace store_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace store_vector {
HWY_EXPORT(StoreRgb1x1);
HWY_EXPORT(StoreRgb2x1);
HWY_EXPORT(StoreRgb2x2);
HWY_EXPORT(StoreGrey);
}  // namespace store_vector

void StoreRgb1x1Vector(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  HWY_DYNAMIC_DISPATCH(store_vector::StoreRgb1x1)(blocks, bands, x);
}
void StoreRgb2x1Vector(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  HWY_DYNAMIC_DISPATCH(store_vector::StoreRgb2x1)(blocks, bands, x);
}
void StoreRgb2x2Vector(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  HWY_DYNAMIC_DISPATCH(store_vector::StoreRgb2x2)(blocks, bands, x);
}
void StoreGreyVector(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  HWY_DYNAMIC_DISPATCH(store_vector::StoreGrey)(blocks, bands, x);
}
#endif  // HWY_ONCE
