// The colour store routines: YCbCr samples of the MCU in McuBlocks to red,
// green and blue levels in planes 0 to 2 of the band, with upsampling of the
// chroma. The fast paths of the common layouts (4:4:4, 4:2:2, 4:2:0) walk the
// blocks with plain pointers and work out the chroma terms of the conversion
// once per chroma sample; they give exactly what StoreRgbResampled gives for
// their layouts.
#include "decode/store.h"

#include "decode/color_convert.h"
#include "decode/store_sampling.h"

namespace {

// One band row of the three planes from column x on.
struct RgbRow {
  uint8_t* r;
  uint8_t* g;
  uint8_t* b;
};

inline RgbRow BandRow(BandBuffers& bands, int r, int32_t x) {
  return RgbRow{bands.planes[0].rows[r] + x, bands.planes[1].rows[r] + x,
                bands.planes[2].rows[r] + x};
}

inline void Put(RgbRow& out, Rgb rgb) {
  *out.r++ = rgb.r;
  *out.g++ = rgb.g;
  *out.b++ = rgb.b;
}

// Eight luma samples of one block row beside four chroma samples, each chroma
// sample serving a pixel pair.
inline void StorePairs(RgbRow& out, const int16_t* luma, const int16_t*& cb, const int16_t*& cr) {
  for (int pair = 0; pair < 4; ++pair) {
    const ChromaTerms chroma = ChromaTermsOf(*cb++, *cr++);
    Put(out, ConvertWithChroma(luma[0], chroma));
    Put(out, ConvertWithChroma(luma[1], chroma));
    luma += 2;
  }
}

// As StorePairs for two band rows at once: each chroma sample serves a 2 x 2
// pixel square.
inline void StoreQuads(RgbRow& top, RgbRow& bottom, const int16_t* luma_top,
                       const int16_t*& cb, const int16_t*& cr) {
  const int16_t* luma_bottom = luma_top + 8;
  for (int pair = 0; pair < 4; ++pair) {
    const ChromaTerms chroma = ChromaTermsOf(*cb++, *cr++);
    Put(top, ConvertWithChroma(luma_top[0], chroma));
    Put(top, ConvertWithChroma(luma_top[1], chroma));
    Put(bottom, ConvertWithChroma(luma_bottom[0], chroma));
    Put(bottom, ConvertWithChroma(luma_bottom[1], chroma));
    luma_top += 2;
    luma_bottom += 2;
  }
}

}  // namespace

void StoreRgb1x1Reference(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const int16_t* y = blocks.values[0][0][0];
  const int16_t* cb = blocks.values[1][0][0];
  const int16_t* cr = blocks.values[2][0][0];
  for (int r = 0; r < 8; ++r) {
    RgbRow out = BandRow(bands, r, x);
    for (int m = 0; m < 8; ++m) Put(out, ConvertYccToRgb(*y++, *cb++, *cr++));
  }
}

void StoreRgb2x1Reference(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  for (int r = 0; r < 8; ++r) {
    RgbRow out = BandRow(bands, r, x);
    const int16_t* cb = blocks.values[1][0][0] + r * 8;
    const int16_t* cr = blocks.values[2][0][0] + r * 8;
    StorePairs(out, blocks.values[0][0][0] + r * 8, cb, cr);
    StorePairs(out, blocks.values[0][1][0] + r * 8, cb, cr);
  }
}

void StoreRgb2x2Reference(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  for (int j = 0; j < 2; ++j) {
    for (int row_pair = 0; row_pair < 4; ++row_pair) {
      const int band_row = j * 8 + row_pair * 2;
      RgbRow top = BandRow(bands, band_row, x);
      RgbRow bottom = BandRow(bands, band_row + 1, x);
      const int chroma_row = j * 4 + row_pair;
      const int16_t* cb = blocks.values[1][0][0] + chroma_row * 8;
      const int16_t* cr = blocks.values[2][0][0] + chroma_row * 8;
      StoreQuads(top, bottom, blocks.values[0][0][j] + row_pair * 16, cb, cr);
      StoreQuads(top, bottom, blocks.values[0][1][j] + row_pair * 16, cb, cr);
    }
  }
}

// Any layout: each slot c read with the factors of frame component c.
void StoreRgbResampled(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const McuLayout& layout = bands.layout;
  ColumnMap columns[3];
  for (int c = 0; c < 3; ++c) columns[c] = MapColumns(layout.slot_h[c], layout.max_h);
  for (int r = 0; r < layout.rows; ++r) {
    int source_row[3];
    for (int c = 0; c < 3; ++c) source_row[c] = SourceRow(r, layout.slot_v[c], layout.max_v);
    RgbRow out = BandRow(bands, r, x);
    for (int m = 0; m < layout.mcu_width; ++m) {
      Put(out, ConvertYccToRgb(SourceSample(blocks, 0, source_row[0], columns[0].source[m]),
                               SourceSample(blocks, 1, source_row[1], columns[1].source[m]),
                               SourceSample(blocks, 2, source_row[2], columns[2].source[m])));
    }
  }
}
