// The vector store routines of the common layouts, written once with Google
// Highway and compiled for every x86 instruction set it targets, offered per
// set to the driver's choice (StoreVectorBodies). They write the bytes
// StoreRgb1x1Reference, StoreRgb2x1Reference, StoreRgb2x2Reference and
// StoreGreyReference write, and no others: the MCU's columns x to
// x + 8 max_h - 1 of its rows.
//
// A vector holds one block row of eight samples on the 128-bit targets and
// two on the 256-bit and 512-bit ones (sixteen 16-bit lanes). Every store
// writes sixteen levels of a gun: a band row of a 2 x 1 or 2 x 2 MCU (the
// left block's levels packed beside the right block's, in each 128-bit
// block), or two block rows of a 1 x 1 MCU or of a grey block (eight levels
// to each row).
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
// saturation of DemoteTo. The one-lane baseline build of the bodies,
// which no table lists, runs the reference ones.
#include "common/target_table.h"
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

// Up to sixteen lanes where the two-vector pack below is one instruction.
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128
constexpr size_t kMostLanes = 16;
#else
constexpr size_t kMostLanes = 8;
#endif

// Samples: 8 or 16 lanes of 16 bits, one or two block rows of eight. Bytes:
// as many bytes as Samples has. Sixteen: sixteen levels, what one store
// writes.
using Samples = hn::CappedTag<int16_t, kMostLanes>;
using Bytes = hn::Repartition<uint8_t, Samples>;
using Sixteen = hn::Full128<uint8_t>;
using V = hn::Vec<Samples>;
constexpr int kLanes = static_cast<int>(hn::MaxLanes(Samples()));
// Block rows per vector, and vectors per sixteen pixels.
constexpr int kRows = kLanes / 8;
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

// The three guns of the pixels of `y`, shifted but not yet clamped.
struct Guns {
  V r;
  V g;
  V b;
};

HWY_INLINE Guns ConvertWithChroma(V y, const ChromaTermsV& chroma) {
  const V base = LumaBase(y);
  return Guns{hn::ShiftRight<2>(hn::Add(base, chroma.red)),
              hn::ShiftRight<2>(hn::Add(base, chroma.green)),
              hn::ShiftRight<2>(hn::Add(base, chroma.blue))};
}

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

// The chroma terms of a pixel-pair row: the samples of each 128-bit block
// serve two pixels each, lanes 0 to 3 the pixels of the left block (Left),
// lanes 4 to 7 those of the right one (Right).
struct PairedChroma {
  ChromaTermsV left;
  ChromaTermsV right;
};

HWY_INLINE PairedChroma PairedChromaOf(V cb, V cr) {
  const Samples d;
  const ChromaTermsV t = ChromaTermsOf(cb, cr);
  return PairedChroma{
      ChromaTermsV{hn::InterleaveLower(d, t.red, t.red), hn::InterleaveLower(d, t.green, t.green),
                   hn::InterleaveLower(d, t.blue, t.blue)},
      ChromaTermsV{hn::InterleaveUpper(d, t.red, t.red), hn::InterleaveUpper(d, t.green, t.green),
                   hn::InterleaveUpper(d, t.blue, t.blue)}};
}

// ---------------------------------------------------------------------------
// Clamping and stores. The helpers that depend on the width take its tag, so
// that only the branch of the target's width is compiled.

// Both vectors clamped to levels 0 to 255 and packed: each 128-bit block of
// the result holds the eight lanes of that block of `a`, then those of `b`.
// This Highway has no saturating demotion of two vectors into one; on x86 it
// is one instruction.
template <class D>
HWY_INLINE hn::Vec<Bytes> PackLevels(D, hn::Vec<D> a, hn::Vec<D> b) {
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128
  if constexpr (hn::MaxLanes(D()) == 8) {
    return hn::Vec<Bytes>{_mm_packus_epi16(a.raw, b.raw)};
  } else {
    return hn::Vec<Bytes>{_mm256_packus_epi16(a.raw, b.raw)};
  }
#else
  const hn::Rebind<uint8_t, D> eight;
  return hn::Combine(Bytes(), hn::DemoteTo(eight, b), hn::DemoteTo(eight, a));
#endif
}

// Packed levels of kRows band rows, sixteen to each: block k to row r + k.
template <class B>
HWY_INLINE void StoreRows(B, hn::Vec<B> levels, BandBuffers& bands, int plane, int r, int32_t x) {
  if constexpr (hn::MaxLanes(B()) == 16) {
    hn::StoreU(levels, Sixteen(), bands.planes[plane].rows[r] + x);
  } else {
    hn::StoreU(hn::LowerHalf(Sixteen(), levels), Sixteen(), bands.planes[plane].rows[r] + x);
    hn::StoreU(hn::UpperHalf(Sixteen(), levels), Sixteen(), bands.planes[plane].rows[r + 1] + x);
  }
}

// Sixteen levels of consecutive samples clamped: the lanes of parts[0], then
// those of parts[1] where a vector holds eight.
template <class D>
HWY_INLINE hn::Vec<Sixteen> ClampSixteen(D d, const hn::Vec<D>* parts) {
  if constexpr (hn::MaxLanes(D()) == 8) {
    return PackLevels(d, parts[0], parts[1]);
  } else {
    return hn::DemoteTo(Sixteen(), parts[0]);
  }
}

// Sixteen levels, eight to band row r and eight to the row below.
HWY_INLINE void StoreTwoBlockRows(hn::Vec<Sixteen> levels, BandBuffers& bands, int plane, int r,
                                  int32_t x) {
  const hn::Half<Sixteen> eight;
  hn::StoreU(hn::LowerHalf(eight, levels), eight, bands.planes[plane].rows[r] + x);
  hn::StoreU(hn::UpperHalf(eight, levels), eight, bands.planes[plane].rows[r + 1] + x);
}

// kRows band rows from r on of a left and a right block side by side, from
// their luma samples (block rows, kRows of them) and paired chroma terms.
HWY_INLINE void StoreBlockPair(BandBuffers& bands, int r, int32_t x, V left_luma, V right_luma,
                               const PairedChroma& chroma) {
  const Samples d;
  const Guns left = ConvertWithChroma(left_luma, chroma.left);
  const Guns right = ConvertWithChroma(right_luma, chroma.right);
  StoreRows(Bytes(), PackLevels(d, left.r, right.r), bands, 0, r, x);
  StoreRows(Bytes(), PackLevels(d, left.g, right.g), bands, 1, r, x);
  StoreRows(Bytes(), PackLevels(d, left.b, right.b), bands, 2, r, x);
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
      red[part] = guns.r;
      green[part] = guns.g;
      blue[part] = guns.b;
    }
    StoreTwoBlockRows(ClampSixteen(d, red), bands, 0, r, x);
    StoreTwoBlockRows(ClampSixteen(d, green), bands, 1, r, x);
    StoreTwoBlockRows(ClampSixteen(d, blue), bands, 2, r, x);
  }
}

// Chroma row r serves band row r: its left four samples the left block's
// pixel pairs, its right four the right block's. kRows rows per step.
void StoreRgb2x1(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const Samples d;
  for (int r = 0; r < 8; r += kRows) {
    const int at = 8 * r;
    const PairedChroma chroma = PairedChromaOf(hn::LoadU(d, blocks.values[1][0][0] + at),
                                               hn::LoadU(d, blocks.values[2][0][0] + at));
    StoreBlockPair(bands, r, x, hn::LoadU(d, blocks.values[0][0][0] + at),
                   hn::LoadU(d, blocks.values[0][1][0] + at), chroma);
  }
}

// Chroma row j x 4 + p serves band rows j x 8 + 2p and the one below, luma
// rows 2p and 2p + 1 of the blocks in block row j: the chroma row is loaded
// into every 128-bit block, one per band row a vector holds.
void StoreRgb2x2(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const Samples d;
  for (int j = 0; j < 2; ++j) {
    const int16_t* left = blocks.values[0][0][j];
    const int16_t* right = blocks.values[0][1][j];
    for (int row_pair = 0; row_pair < 4; ++row_pair) {
      const int chroma_at = 8 * (j * 4 + row_pair);
      const PairedChroma chroma =
          PairedChromaOf(hn::LoadDup128(d, blocks.values[1][0][0] + chroma_at),
                         hn::LoadDup128(d, blocks.values[2][0][0] + chroma_at));
      const int band_row = j * 8 + row_pair * 2;
      for (int row = 0; row < 2; row += kRows) {
        const int at = row_pair * 16 + row * 8;
        StoreBlockPair(bands, band_row + row, x, hn::LoadU(d, left + at), hn::LoadU(d, right + at),
                       chroma);
      }
    }
  }
}

// Block (k, j) gives band rows 8j to 8j + 7, columns 8k to 8k + 7: two of its
// rows per step.
void StoreGrey(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const Samples d;
  const McuLayout& layout = bands.layout;
  for (int j = 0; j < layout.max_v; ++j) {
    for (int k = 0; k < layout.max_h; ++k) {
      const int16_t* in = blocks.values[0][k][j];
      for (int row = 0; row < 8; row += 2) {
        V grey[kParts];
        for (int part = 0; part < kParts; ++part) {
          grey[part] = GreyOfSample(hn::LoadU(d, in + 8 * row + part * kLanes));
        }
        StoreTwoBlockRows(ClampSixteen(d, grey), bands, 0, 8 * j + row, x + 8 * k);
      }
    }
  }
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace store_vector
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "common/target_rows.h"

namespace store_vector {
namespace {

#define STORE_BODIES(N) N::StoreRgb1x1, N::StoreRgb2x1, N::StoreRgb2x2, N::StoreGrey
constexpr StoresOfTarget kBodies[] = {MIRUKA_TARGET_ROWS(STORE_BODIES)};

}  // namespace
}  // namespace store_vector

std::span<const StoresOfTarget> StoreVectorBodies() { return RowsBeforeEnd(store_vector::kBodies); }
#endif  // HWY_ONCE
