// The store routines of the common layouts with SSE2: eight pixels of a
// block row at a time through decode/color_convert_sse2.h, sixteen levels
// of a gun written at once where a band row takes sixteen. They write the
// bytes StoreRgb1x1Plain, StoreRgb2x1Plain, StoreRgb2x2Plain and
// StoreGreyPlain write, and no others: the MCU's columns x to x + 8 max_h - 1
// of its rows (the band's stride is a multiple of 8 max_h).
#include "decode/store.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include "decode/color_convert_sse2.h"

namespace {

inline __m128i Load8(const int16_t* values) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
}

inline void Store16(uint8_t* out, __m128i levels) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), levels);
}

// The low eight levels to `first`, the high eight to `second`.
inline void StoreHalves(uint8_t* first, uint8_t* second, __m128i levels) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(first), levels);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(second), _mm_unpackhi_epi64(levels, levels));
}

inline uint8_t* PlaneRow(BandBuffers& bands, int plane, int r, int32_t x) {
  return bands.planes[plane].rows[r] + x;
}

// Sixteen pixels of band row r from two runs of eight luma samples, each
// with the chroma terms of its eight pixels.
inline void StoreSixteen(BandBuffers& bands, int r, int32_t x, __m128i left_luma,
                         const ChromaTerms8& left_chroma, __m128i right_luma,
                         const ChromaTerms8& right_chroma) {
  const Guns8 left = ConvertWithChroma8(left_luma, left_chroma);
  const Guns8 right = ConvertWithChroma8(right_luma, right_chroma);
  Store16(PlaneRow(bands, 0, r, x), ClampGuns16(left.r, right.r));
  Store16(PlaneRow(bands, 1, r, x), ClampGuns16(left.g, right.g));
  Store16(PlaneRow(bands, 2, r, x), ClampGuns16(left.b, right.b));
}

}  // namespace

// Two block rows per step: one vector of levels per gun, half to each row.
void StoreRgb1x1Sse2(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const int16_t* y = blocks.values[0][0][0];
  const int16_t* cb = blocks.values[1][0][0];
  const int16_t* cr = blocks.values[2][0][0];
  for (int r = 0; r < 8; r += 2) {
    const int top = 8 * r;
    const int bottom = top + 8;
    const Guns8 upper = ConvertWithChroma8(Load8(y + top), ChromaTermsOf8(Load8(cb + top), Load8(cr + top)));
    const Guns8 lower =
        ConvertWithChroma8(Load8(y + bottom), ChromaTermsOf8(Load8(cb + bottom), Load8(cr + bottom)));
    StoreHalves(PlaneRow(bands, 0, r, x), PlaneRow(bands, 0, r + 1, x), ClampGuns16(upper.r, lower.r));
    StoreHalves(PlaneRow(bands, 1, r, x), PlaneRow(bands, 1, r + 1, x), ClampGuns16(upper.g, lower.g));
    StoreHalves(PlaneRow(bands, 2, r, x), PlaneRow(bands, 2, r + 1, x), ClampGuns16(upper.b, lower.b));
  }
}

// Chroma row r serves band row r: its left four samples the left block's
// pixel pairs, its right four the right block's.
void StoreRgb2x1Sse2(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  for (int r = 0; r < 8; ++r) {
    const ChromaTerms8 chroma =
        ChromaTermsOf8(Load8(blocks.values[1][0][0] + 8 * r), Load8(blocks.values[2][0][0] + 8 * r));
    StoreSixteen(bands, r, x, Load8(blocks.values[0][0][0] + 8 * r), LowTermsDoubled(chroma),
                 Load8(blocks.values[0][1][0] + 8 * r), HighTermsDoubled(chroma));
  }
}

// Chroma row j x 4 + p serves band rows j x 8 + 2p and the one below, luma
// rows 2p and 2p + 1 of the blocks in block row j.
void StoreRgb2x2Sse2(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  for (int j = 0; j < 2; ++j) {
    const int16_t* left = blocks.values[0][0][j];
    const int16_t* right = blocks.values[0][1][j];
    for (int row_pair = 0; row_pair < 4; ++row_pair) {
      const int chroma_row = j * 4 + row_pair;
      const ChromaTerms8 chroma = ChromaTermsOf8(Load8(blocks.values[1][0][0] + 8 * chroma_row),
                                                 Load8(blocks.values[2][0][0] + 8 * chroma_row));
      const ChromaTerms8 left_chroma = LowTermsDoubled(chroma);
      const ChromaTerms8 right_chroma = HighTermsDoubled(chroma);
      const int band_row = j * 8 + row_pair * 2;
      const int top = row_pair * 16;
      StoreSixteen(bands, band_row, x, Load8(left + top), left_chroma, Load8(right + top),
                   right_chroma);
      StoreSixteen(bands, band_row + 1, x, Load8(left + top + 8), left_chroma,
                   Load8(right + top + 8), right_chroma);
    }
  }
}

// Band row r, columns 8k to 8k + 7: row r mod 8 of block (k, r / 8). Two
// blocks per store where max_h allows.
void StoreGreySse2(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const McuLayout& layout = bands.layout;
  for (int r = 0; r < layout.rows; ++r) {
    uint8_t* out = bands.planes[0].rows[r] + x;
    const int block_row = r >> 3;
    const int offset = (r & 7) * 8;
    int k = 0;
    for (; k + 1 < layout.max_h; k += 2) {
      const __m128i left = SampleToGrey8(Load8(blocks.values[0][k][block_row] + offset));
      const __m128i right = SampleToGrey8(Load8(blocks.values[0][k + 1][block_row] + offset));
      Store16(out + 8 * k, _mm_packus_epi16(left, right));
    }
    if (k < layout.max_h) {
      const __m128i levels = SampleToGrey8(Load8(blocks.values[0][k][block_row] + offset));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * k), _mm_packus_epi16(levels, levels));
    }
  }
}

#endif  // defined(__x86_64__)
