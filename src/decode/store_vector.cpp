// The vector store routines of the common layouts, written once with Google
// Highway and compiled for every x86 instruction set it targets; the widest
// the processor runs is taken at the first call. They write the bytes
// StoreRgb1x1Reference, StoreRgb2x1Reference, StoreRgb2x2Reference and
// StoreGreyReference write, and no others: the MCU's columns x to
// x + 8 max_h - 1 of its rows.
//
// The work unit is a vector of up to sixteen 16-bit lanes: eight on the
// 128-bit targets, sixteen on the wider ones, where one vector converts a
// whole sixteen-pixel band row of a 2 x 1 or 2 x 2 MCU, or two block rows of
// a 1 x 1 MCU or a grey block.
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

// Samples: 8 or 16 lanes of 16 bits; Levels: the levels of one Samples
// vector, a byte each.
using Samples = hn::CappedTag<int16_t, 16>;
using Levels = hn::Rebind<uint8_t, Samples>;
using V = hn::Vec<Samples>;
constexpr int kLanes = static_cast<int>(hn::MaxLanes(Samples()));
// Vectors per sixteen pixels of a band row.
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

HWY_INLINE hn::Vec<Levels> Clamp(V quadrupled) {
  return hn::DemoteTo(Levels(), hn::ShiftRight<2>(quadrupled));
}

// The three guns of the pixels of `y`, clamped to levels.
struct RgbLevels {
  hn::Vec<Levels> r;
  hn::Vec<Levels> g;
  hn::Vec<Levels> b;
};

HWY_INLINE RgbLevels ConvertWithChroma(V y, const ChromaTermsV& chroma) {
  const V base = LumaBase(y);
  return RgbLevels{Clamp(hn::Add(base, chroma.red)), Clamp(hn::Add(base, chroma.green)),
                   Clamp(hn::Add(base, chroma.blue))};
}

// SampleToGrey: the division truncating towards zero adds 15 to negative
// values before the arithmetic shift (t + 15 cannot wrap for t < 0).
HWY_INLINE hn::Vec<Levels> SampleToGrey(V s) {
  const Samples d;
  const V t = hn::Add(s, hn::Set(d, 8));
  const V bias = hn::And(hn::ShiftRight<15>(t), hn::Set(d, 15));
  const V quotient = hn::ShiftRight<4>(hn::Add(t, bias));
  return hn::DemoteTo(Levels(), hn::Add(quotient, hn::Set(d, 128)));
}

// ---------------------------------------------------------------------------
// Loads and stores

// The helpers below that depend on the width take its tag, so that only the
// branch of the target's width is compiled.

// The levels of kLanes / 8 consecutive block rows, eight to each of the rows
// out[0], out[1], ...
template <class L>
HWY_INLINE void StoreBlockRows(L levels_tag, hn::Vec<L> levels, uint8_t* const* out) {
  if constexpr (hn::MaxLanes(L()) == 8) {
    hn::StoreU(levels, levels_tag, out[0]);
  } else {
    const hn::Half<L> half;
    hn::StoreU(hn::LowerHalf(half, levels), half, out[0]);
    hn::StoreU(hn::UpperHalf(half, levels), half, out[1]);
  }
}

// Part `part` of sixteen luma samples: eight from `left` then eight from
// `right`.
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

// Part `part` of sixteen pixels of band row r.
HWY_INLINE void StoreSixteenPart(BandBuffers& bands, int r, int32_t x, int part, V luma,
                                 const ChromaTermsV& chroma) {
  const RgbLevels levels = ConvertWithChroma(luma, chroma);
  const int32_t column = x + part * kLanes;
  hn::StoreU(levels.r, Levels(), PlaneRow(bands, 0, r, column));
  hn::StoreU(levels.g, Levels(), PlaneRow(bands, 1, r, column));
  hn::StoreU(levels.b, Levels(), PlaneRow(bands, 2, r, column));
}

// ---------------------------------------------------------------------------
// The store routines

// kLanes / 8 block rows per step: each band row takes eight levels per gun.
void StoreRgb1x1(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const Samples d;
  const int16_t* y = blocks.values[0][0][0];
  const int16_t* cb = blocks.values[1][0][0];
  const int16_t* cr = blocks.values[2][0][0];
  for (int r = 0; r < 8; r += kLanes / 8) {
    const int at = 8 * r;
    const RgbLevels levels = ConvertWithChroma(
        hn::LoadU(d, y + at), ChromaTermsOf(hn::LoadU(d, cb + at), hn::LoadU(d, cr + at)));
    for (int plane = 0; plane < 3; ++plane) {
      uint8_t* const out[2] = {PlaneRow(bands, plane, r, x),
                               kLanes == 16 ? PlaneRow(bands, plane, r + 1, x) : nullptr};
      StoreBlockRows(Levels(), plane == 0 ? levels.r : plane == 1 ? levels.g : levels.b, out);
    }
  }
}

// Chroma row r serves band row r: its left four samples the left block's
// pixel pairs, its right four the right block's.
void StoreRgb2x1(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  for (int r = 0; r < 8; ++r) {
    const int at = 8 * r;
    for (int part = 0; part < kParts; ++part) {
      const ChromaTermsV chroma =
          ChromaTermsOf(LoadDoubled(Samples(), blocks.values[1][0][0] + at, part),
                        LoadDoubled(Samples(), blocks.values[2][0][0] + at, part));
      StoreSixteenPart(
          bands, r, x, part,
          LoadSixteen(Samples(), blocks.values[0][0][0] + at, blocks.values[0][1][0] + at, part),
          chroma);
    }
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
      const int band_row = j * 8 + row_pair * 2;
      const int top = row_pair * 16;
      for (int part = 0; part < kParts; ++part) {
        const ChromaTermsV chroma =
            ChromaTermsOf(LoadDoubled(Samples(), blocks.values[1][0][0] + chroma_at, part),
                          LoadDoubled(Samples(), blocks.values[2][0][0] + chroma_at, part));
        StoreSixteenPart(bands, band_row, x, part,
                         LoadSixteen(Samples(), left + top, right + top, part), chroma);
        StoreSixteenPart(bands, band_row + 1, x, part,
                         LoadSixteen(Samples(), left + top + 8, right + top + 8, part), chroma);
      }
    }
  }
}

// Block (k, j) gives band rows 8j to 8j + 7, columns 8k to 8k + 7; kLanes / 8
// of its rows per step.
void StoreGrey(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const Samples d;
  const McuLayout& layout = bands.layout;
  for (int j = 0; j < layout.max_v; ++j) {
    for (int k = 0; k < layout.max_h; ++k) {
      const int16_t* in = blocks.values[0][k][j];
      const int32_t column = x + 8 * k;
      for (int row = 0; row < 8; row += kLanes / 8) {
        const int r = 8 * j + row;
        uint8_t* const out[2] = {PlaneRow(bands, 0, r, column),
                                 kLanes == 16 ? PlaneRow(bands, 0, r + 1, column) : nullptr};
        StoreBlockRows(Levels(), SampleToGrey(hn::LoadU(d, in + 8 * row)), out);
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
