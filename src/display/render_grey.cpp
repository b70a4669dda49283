// Grey rendering in 16 levels by error diffusion. Palette entry k shows the
// grey 17 k, so the nearest level to a grey g is (g + 8) / 17 and is drawn
// with entry k directly. The carried error is always applied (-e plays no
// part); with -s0 the adjusted grey's distance to its level is spread, at
// most 8, otherwise the source grey's own distance.
//
// The renderers reduce up to kRenderLinesMax lines of a band at once
// (render_kernels.h) and then draw them one after another; after a BIOS
// fault no further line is drawn, as when each line was drawn as soon as it
// was reduced.
#include "display/render_grey.h"

#include <algorithm>

#include "common/analog_palette.h"
#include "common/block_mean.h"
#include "display/band_geometry.h"
#include "display/error_rows.h"
#include "display/pixel_group.h"
#include "display/render_kernels.h"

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

// The lines of a band at full size or in the preview: row line / zoom of
// plane 0 for every output line on the screen, until a BIOS fault; up to
// kRenderLinesMax lines are reduced together, then drawn.
void RenderZoomedGreyLines(Renderer& renderer, const BandBuffers& bands, const BandLayout& layout,
                           int32_t zoom) {
  const bool source_error = SpreadsSourceError(renderer);
  const GreyLinesKernel kernel = RenderKernelsInForce().grey_lines;
  const Display& display = *renderer.display;
  IndexLines indices;
  const uint8_t* rows[kRenderLinesMax];
  for (int32_t line = layout.first_drawn; line < layout.lines && !display.fault;
       line += kRenderLinesMax) {
    const int32_t count = std::min(kRenderLinesMax, layout.lines - line);
    for (int32_t j = 0; j < count; ++j) {
      rows[j] = bands.planes[0].rows[(line + j) / zoom] + layout.first_column;
    }
    const LineGroupRows errors = BeginErrorLines(renderer.errors, count);
    kernel(source_error, rows, count, layout.columns, zoom, errors.first, errors.second,
           indices.line);
    DrawIndexLines(*renderer.display, renderer.display_left, layout.first_line + line, indices,
                   count, layout.columns * zoom);
  }
}

}  // namespace

void GreyLinesReference(bool spread_source_error, const uint8_t* const* rows, int32_t count,
                        int32_t columns, int32_t zoom, ErrorEntry* first, ErrorEntry* second,
                        uint8_t* const* indices) {
  for (int32_t j = 0; j < count; ++j) {
    const ErrorLine line = ErrorLineOfCall(j, first, second);
    const ErrorEntry* current = line.current;
    ErrorEntry* next = line.next;
    uint8_t* out = indices[j];
    GunCarry carry;
    for (int32_t column = 0; column < columns; ++column) {
      const int32_t v = rows[j][column];
      for (int32_t repeat = 0; repeat < zoom; ++repeat) {
        *out++ = static_cast<uint8_t>(
            ReduceGreyPixel(v, *current++, *next++, carry, spread_source_error));
      }
    }
  }
}

void GreyHalfLinesReference(bool spread_source_error, const uint8_t* const* upper,
                            const uint8_t* const* lower, int32_t count, int32_t pairs,
                            ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices) {
  for (int32_t j = 0; j < count; ++j) {
    const ErrorLine line = ErrorLineOfCall(j, first, second);
    const ErrorEntry* current = line.current;
    ErrorEntry* next = line.next;
    GunCarry carry;
    for (int32_t k = 0; k < pairs; ++k) {
      indices[j][k] = static_cast<uint8_t>(ReduceGreyPixel(
          MeanOf2x2At(upper[j], lower[j], k), current[k], next[k], carry, spread_source_error));
    }
  }
}

void RenderGreyBand(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  const int32_t zoom = ZoomFactor(renderer);
  const int32_t rows = BandRowsUsed(y0, BandRowCount(bands), renderer.picture.height);
  RenderZoomedGreyLines(renderer, bands,
                        PlaceZoomedBand(renderer, y0, rows, renderer.picture.width, zoom), zoom);
}

void RenderGreyBandHalf(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  const int32_t rows = BandRowsUsed(y0, BandRowCount(bands), renderer.picture.height);
  const BandLayout layout = PlaceHalfBand(renderer, y0, rows, renderer.picture.width);
  const bool source_error = SpreadsSourceError(renderer);
  const GreyHalfLinesKernel kernel = RenderKernelsInForce().grey_half_lines;
  const Display& display = *renderer.display;
  IndexLines indices;
  const uint8_t* upper[kRenderLinesMax];
  const uint8_t* lower[kRenderLinesMax];
  for (int32_t line = layout.first_drawn; line < layout.lines && !display.fault;
       line += kRenderLinesMax) {
    const int32_t count = std::min(kRenderLinesMax, layout.lines - line);
    for (int32_t j = 0; j < count; ++j) {
      upper[j] = bands.planes[0].rows[2 * (line + j)] + layout.first_column;
      lower[j] = bands.planes[0].rows[2 * (line + j) + 1] + layout.first_column;
    }
    const LineGroupRows errors = BeginErrorLines(renderer.errors, count);
    kernel(source_error, upper, lower, count, layout.columns, errors.first, errors.second,
           indices.line);
    DrawIndexLines(*renderer.display, renderer.display_left, layout.first_line + line, indices,
                   count, layout.columns);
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
