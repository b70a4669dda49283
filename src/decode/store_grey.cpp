// The grey store routines: slot 0 of McuBlocks (the first component of the
// scan) to grey levels in plane 0 of the band, one level per pixel, or one
// level per block for the quick 1/8 preview.
#include "decode/color_convert.h"
#include "decode/store.h"
#include "decode/store_sampling.h"

// The first component at the largest sampling: block (m / 8, r / 8) gives
// band column m of row r.
void StoreGreyReference(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const McuLayout& layout = bands.layout;
  for (int r = 0; r < layout.rows; ++r) {
    uint8_t* out = bands.planes[0].rows[r] + x;
    for (int k = 0; k < layout.max_h; ++k) {
      const int16_t* in = blocks.values[0][k][r >> 3] + (r & 7) * 8;
      for (int a = 0; a < 8; ++a) *out++ = SampleToGrey(in[a]);
    }
  }
}

// The first component below the largest sampling, upsampled with the factors
// of frame component 0. Each source sample of a row is converted once and
// written to every column it covers.
void StoreGreyResampled(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const McuLayout& layout = bands.layout;
  const int h = layout.slot_h[0];
  const int v = layout.slot_v[0];
  const ColumnMap columns = MapColumns(h, layout.max_h);
  uint8_t grey[kMaxMcuColumns];
  for (int r = 0; r < layout.rows; ++r) {
    const int source_row = SourceRow(r, v, layout.max_v);
    for (int s = 0; s < 8 * h; ++s) grey[s] = SampleToGrey(SourceSample(blocks, 0, source_row, s));
    uint8_t* out = bands.planes[0].rows[r] + x;
    for (int m = 0; m < layout.mcu_width; ++m) out[m] = grey[columns.source[m]];
  }
}

// One level per luminance block, from its DC level: preview row i and column
// x / 8 + s take the block in block row (i x v0) / max_v and block column
// (s x h0) / max_h of slot 0.
void StoreBlockMeans(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  const McuLayout& layout = bands.layout;
  const int h = layout.slot_h[0];
  const int v = layout.slot_v[0];
  for (int i = 0; i < layout.max_v; ++i) {
    uint8_t* out = bands.planes[0].rows[i] + x / 8;
    const int block_row = i * v / layout.max_v;
    for (int s = 0; s < layout.max_h; ++s) {
      const int block_column = s * h / layout.max_h;
      out[s] = SampleToGrey(blocks.values[0][block_column][block_row][0]);
    }
  }
}
