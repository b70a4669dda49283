// Grey rendering in 16 levels by error diffusion. Palette entry k shows the
// grey 17 k, so the nearest level to a grey g is (g + 8) / 17 and is drawn
// with entry k directly. The carried error is always applied (-e plays no
// part); with -s0 the adjusted grey's distance to its level is spread, at
// most 8, otherwise the source grey's own distance.
//
// The renderers reduce up to kGreyLinesMax lines of a band at once
// (render_grey_lines.h) and then draw them one after another; after a BIOS
// fault no further line is drawn, as when each line was drawn as soon as it
// was reduced.
#include "display/render_grey.h"

#include <algorithm>

#include "display/band_geometry.h"
#include "display/error_rows.h"
#include "common/analog_palette.h"
#include "display/pixel_group.h"
#include "display/render_grey_lines.h"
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

// The fast kernels: the carried shares in locals; the level is the grey
// times 1/17 by a multiply and shift, exact for 8 to 263.
inline int32_t NearestLevel(int32_t g) { return ((g + 8) * 241) >> 12; }

template <bool kSourceError>
inline uint32_t FastGreyPixel(int32_t v, const ErrorEntry& from_above, ErrorEntry& below,
                              int32_t& right, int32_t& below_right) {
  const int32_t carried = static_cast<int16_t>(static_cast<uint16_t>(from_above.r + right));
  const int32_t g = std::clamp<int32_t>(v + (carried >> 3), 0, 255);
  const int32_t level = NearestLevel(g);
  const int32_t d = (kSourceError ? v : g) - kGreyStep * level;
  below.r = Wrap16(below_right + 3 * d);
  right = 3 * d;
  below_right = 2 * d;
  return static_cast<uint32_t>(level);
}

template <bool kSourceError>
void FastGreyLine(const uint8_t* samples, int32_t columns, int32_t zoom, const ErrorEntry* current,
                  ErrorEntry* next, uint8_t* indices) {
  int32_t right = 0;
  int32_t below_right = 0;
  if (zoom == 1) {
    for (int32_t q = 0; q < columns; ++q) {
      indices[q] = static_cast<uint8_t>(
          FastGreyPixel<kSourceError>(samples[q], current[q], next[q], right, below_right));
    }
    return;
  }
  int32_t q = 0;
  for (int32_t column = 0; column < columns; ++column) {
    const int32_t v = samples[column];
    for (int32_t repeat = 0; repeat < zoom; ++repeat, ++q) {
      indices[q] = static_cast<uint8_t>(
          FastGreyPixel<kSourceError>(v, current[q], next[q], right, below_right));
    }
  }
}

template <bool kSourceError>
void FastGreyHalfLine(const uint8_t* upper, const uint8_t* lower, int32_t pairs,
                      const ErrorEntry* current, ErrorEntry* next, uint8_t* indices) {
  int32_t right = 0;
  int32_t below_right = 0;
  for (int32_t k = 0; k < pairs; ++k) {
    const int32_t at = 2 * k;
    const int32_t v = (int32_t{upper[at]} + upper[at + 1] + lower[at] + lower[at + 1]) >> 2;
    indices[k] = static_cast<uint8_t>(
        FastGreyPixel<kSourceError>(v, current[k], next[k], right, below_right));
  }
}

// The rows of the next `count` output lines: the current row of the first
// and the other one. The roles swap once per line, as BeginErrorLine swaps
// them.
struct LineGroupRows {
  ErrorEntry* first;
  ErrorEntry* second;
};

LineGroupRows BeginErrorLines(ErrorRows& errors, int32_t count) {
  BeginErrorLine(errors);
  const LineGroupRows rows{errors.rows[errors.current], errors.rows[errors.current == 0 ? 1 : 0]};
  for (int32_t j = 1; j < count; ++j) BeginErrorLine(errors);
  return rows;
}

// Where a group of lines leaves its indices.
struct LineGroupIndices {
  uint8_t lines[kGreyLinesMax][kErrorRowLength];
  uint8_t* line[kGreyLinesMax];
  LineGroupIndices() {
    for (int32_t j = 0; j < kGreyLinesMax; ++j) line[j] = lines[j];
  }
};

// Draws the group's lines from screen line y on, in order, until a BIOS
// fault: the lines after the failed one are not drawn.
void DrawLineGroup(Renderer& renderer, const LineGroupIndices& indices, int32_t count, int32_t y,
                   int32_t pixels) {
  Display& display = *renderer.display;
  for (int32_t j = 0; j < count && !display.fault; ++j) {
    DrawIndexLine(display, renderer.display_left, y + j, indices.lines[j], pixels);
  }
}

// The lines of a band at full size or in the preview: row line / zoom of
// plane 0 for every output line on the screen, until a BIOS fault; up to
// kGreyLinesMax lines are reduced together, then drawn.
void RenderZoomedGreyLines(Renderer& renderer, const BandBuffers& bands, const BandLayout& layout,
                           int32_t zoom) {
  const bool source_error = SpreadsSourceError(renderer);
  const GreyLinesKernel kernel = ActiveRenderKernels().grey_lines;
  const Display& display = *renderer.display;
  LineGroupIndices indices;
  const uint8_t* rows[kGreyLinesMax];
  for (int32_t line = layout.first_drawn; line < layout.lines && !display.fault;
       line += kGreyLinesMax) {
    const int32_t count = std::min(kGreyLinesMax, layout.lines - line);
    for (int32_t j = 0; j < count; ++j) {
      rows[j] = bands.planes[0].rows[(line + j) / zoom] + layout.first_column;
    }
    const LineGroupRows errors = BeginErrorLines(renderer.errors, count);
    kernel(source_error, rows, count, layout.columns, zoom, errors.first, errors.second,
           indices.line);
    DrawLineGroup(renderer, indices, count, layout.first_line + line, layout.columns * zoom);
  }
}

}  // namespace

void GreyLinePlain(bool spread_source_error, const uint8_t* samples, int32_t columns, int32_t zoom,
                   const ErrorEntry* current, ErrorEntry* next, uint8_t* indices) {
  GunCarry carry;
  for (int32_t column = 0; column < columns; ++column) {
    const int32_t v = samples[column];
    for (int32_t repeat = 0; repeat < zoom; ++repeat) {
      *indices++ = static_cast<uint8_t>(
          ReduceGreyPixel(v, *current++, *next++, carry, spread_source_error));
    }
  }
}

void GreyLineFast(bool spread_source_error, const uint8_t* samples, int32_t columns, int32_t zoom,
                  const ErrorEntry* current, ErrorEntry* next, uint8_t* indices) {
  if (spread_source_error) {
    FastGreyLine<true>(samples, columns, zoom, current, next, indices);
  } else {
    FastGreyLine<false>(samples, columns, zoom, current, next, indices);
  }
}

void GreyHalfLinePlain(bool spread_source_error, const uint8_t* upper, const uint8_t* lower,
                       int32_t pairs, const ErrorEntry* current, ErrorEntry* next,
                       uint8_t* indices) {
  GunCarry carry;
  for (int32_t k = 0; k < pairs; ++k) {
    const int32_t at = 2 * k;
    const int32_t v = (int32_t{upper[at]} + upper[at + 1] + lower[at] + lower[at + 1]) >> 2;
    indices[k] =
        static_cast<uint8_t>(ReduceGreyPixel(v, current[k], next[k], carry, spread_source_error));
  }
}

void GreyHalfLineFast(bool spread_source_error, const uint8_t* upper, const uint8_t* lower,
                      int32_t pairs, const ErrorEntry* current, ErrorEntry* next,
                      uint8_t* indices) {
  if (spread_source_error) {
    FastGreyHalfLine<true>(upper, lower, pairs, current, next, indices);
  } else {
    FastGreyHalfLine<false>(upper, lower, pairs, current, next, indices);
  }
}

void GreyLinesPlain(bool spread_source_error, const uint8_t* const* rows, int32_t count,
                    int32_t columns, int32_t zoom, ErrorEntry* first, ErrorEntry* second,
                    uint8_t* const* indices) {
  for (int32_t j = 0; j < count; ++j) {
    const bool even = j % 2 == 0;
    GreyLinePlain(spread_source_error, rows[j], columns, zoom, even ? first : second,
                  even ? second : first, indices[j]);
  }
}

void GreyHalfLinesPlain(bool spread_source_error, const uint8_t* const* upper,
                        const uint8_t* const* lower, int32_t count, int32_t pairs,
                        ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices) {
  for (int32_t j = 0; j < count; ++j) {
    const bool even = j % 2 == 0;
    GreyHalfLinePlain(spread_source_error, upper[j], lower[j], pairs, even ? first : second,
                      even ? second : first, indices[j]);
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
  const GreyHalfLinesKernel kernel = ActiveRenderKernels().grey_half_lines;
  const Display& display = *renderer.display;
  LineGroupIndices indices;
  const uint8_t* upper[kGreyLinesMax];
  const uint8_t* lower[kGreyLinesMax];
  for (int32_t line = layout.first_drawn; line < layout.lines && !display.fault;
       line += kGreyLinesMax) {
    const int32_t count = std::min(kGreyLinesMax, layout.lines - line);
    for (int32_t j = 0; j < count; ++j) {
      upper[j] = bands.planes[0].rows[2 * (line + j)] + layout.first_column;
      lower[j] = bands.planes[0].rows[2 * (line + j) + 1] + layout.first_column;
    }
    const LineGroupRows errors = BeginErrorLines(renderer.errors, count);
    kernel(source_error, upper, lower, count, layout.columns, errors.first, errors.second,
           indices.line);
    DrawLineGroup(renderer, indices, count, layout.first_line + line, layout.columns);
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
