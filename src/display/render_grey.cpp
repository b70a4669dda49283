// Grey rendering in 16 levels by error diffusion. Palette entry k shows the
// grey 17 k, so the nearest level to a grey g is (g + 8) / 17 and is drawn
// with entry k directly. The carried error is always applied (-e plays no
// part); with -s0 the adjusted grey's distance to its level is spread, at
// most 8, otherwise the source grey's own distance.
#include "display/render_grey.h"

#include <algorithm>

#include "display/band_geometry.h"
#include "display/error_rows.h"
#include "common/analog_palette.h"
#include "display/pixel_group.h"

namespace {

// The distance between two neighbouring greys of the ramp.
constexpr int32_t kGreyStep = LevelOf4Bit(1);

// One pixel: `from_above` is current[q], `below` is next[q]; grey output
// uses their first value alone. Returns the level.
inline uint32_t ReduceGreyPixel(int32_t v, const ErrorEntry& from_above, ErrorEntry& below,
                                GunCarry& carry, bool spread_source_error) {
  const int32_t g = ApplyCarriedError(v, CarriedError(from_above.r, carry));
  const int32_t level = (g + 8) / kGreyStep;
  const int32_t d = (spread_source_error ? v : g) - LevelOf4Bit(level);
  SpreadError(d, below.r, carry);
  return static_cast<uint32_t>(level);
}

bool SpreadsSourceError(const Renderer& renderer) {
  return renderer.options->reduction_algorithm != 0;
}

// One output line from one row: each of `columns` samples gives `zoom` pixels.
void RenderGreyLine(Renderer& renderer, const uint8_t* samples, int32_t columns, int32_t zoom,
                    int32_t y) {
  const bool source_error = SpreadsSourceError(renderer);
  const ErrorLine errors = BeginErrorLine(renderer.errors);
  const ErrorEntry* from_above = errors.current;
  ErrorEntry* below = errors.next;
  GunCarry carry;
  PixelGroup group;
  StartGroupLine(group, *renderer.display, renderer.display_left, y);
  for (int32_t column = 0; column < columns; ++column) {
    const int32_t v = samples[column];
    for (int32_t repeat = 0; repeat < zoom; ++repeat) {
      AddPixel(group, ReduceGreyPixel(v, *from_above++, *below++, carry, source_error));
    }
  }
  FinishGroupLine(group);
}

// The lines of a band at full size or in the preview: row line / zoom of
// plane 0 for every output line on the screen, until a BIOS fault.
void RenderZoomedGreyLines(Renderer& renderer, const BandBuffers& bands, const BandLayout& layout,
                           int32_t zoom) {
  const Display& display = *renderer.display;
  for (int32_t line = layout.first_drawn; line < layout.lines && !display.fault; ++line) {
    RenderGreyLine(renderer, bands.planes[0].rows[line / zoom] + layout.first_column,
                   layout.columns, zoom, layout.first_line + line);
  }
}

// One output line at half size from rows `row` and `row` + 1 of plane 0.
void RenderGreyHalfLine(Renderer& renderer, const BandBuffers& bands, int32_t row,
                        int32_t first_column, int32_t pairs, int32_t y) {
  const bool source_error = SpreadsSourceError(renderer);
  const uint8_t* upper = bands.planes[0].rows[row] + first_column;
  const uint8_t* lower = bands.planes[0].rows[row + 1] + first_column;
  const ErrorLine errors = BeginErrorLine(renderer.errors);
  GunCarry carry;
  PixelGroup group;
  StartGroupLine(group, *renderer.display, renderer.display_left, y);
  for (int32_t k = 0; k < pairs; ++k) {
    const int32_t at = 2 * k;
    const int32_t v = (int32_t{upper[at]} + upper[at + 1] + lower[at] + lower[at + 1]) >> 2;
    AddPixel(group, ReduceGreyPixel(v, errors.current[k], errors.next[k], carry, source_error));
  }
  FinishGroupLine(group);
}

}  // namespace

void RenderGreyBand(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  const int32_t zoom = ZoomFactor(renderer);
  const int32_t rows = BandRowsUsed(y0, BandRowCount(bands), renderer.picture.height);
  RenderZoomedGreyLines(renderer, bands,
                        PlaceZoomedBand(renderer, y0, rows, renderer.picture.width, zoom), zoom);
}

void RenderGreyBandHalf(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  const int32_t rows = BandRowsUsed(y0, BandRowCount(bands), renderer.picture.height);
  const BandLayout layout = PlaceHalfBand(renderer, y0, rows, renderer.picture.width);
  const Display& display = *renderer.display;
  for (int32_t line = layout.first_drawn; line < layout.lines && !display.fault; ++line) {
    RenderGreyHalfLine(renderer, bands, 2 * line, layout.first_column, layout.columns,
                       layout.first_line + line);
  }
}

// One preview pixel per 8 x 8 block: a band holds max_v preview rows, fewer
// in the last band when the picture's block rows end inside it.
void RenderPreviewBand(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  const int32_t zoom = ZoomFactor(renderer);
  const int32_t block_row = y0 / 8;
  const int32_t block_rows = (renderer.picture.height + 7) / 8;
  const int32_t preview_rows = std::min<int32_t>(bands.layout.max_v, kMaxBandRows);
  const int32_t rows = BandRowsUsed(block_row, preview_rows, block_rows);
  const int32_t block_columns = (renderer.picture.width + 7) / 8;
  RenderZoomedGreyLines(renderer, bands,
                        PlaceZoomedBand(renderer, block_row, rows, block_columns, zoom), zoom);
}
