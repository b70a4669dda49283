// Where one band goes: which source columns every output line reads, how many
// output lines the band gives and on which screen lines they land, after
// moving the screen up when the picture has reached the bottom. All in wide
// integers, so no picture size or zoom wraps a position.
#pragma once

#include <cstdint>

#include "decode/band_buffer.h"
#include "display/renderer.h"

struct BandLayout {
  int32_t first_column;  // source column read first in every row
  int32_t columns;       // source columns per line (half size: column pairs,
                         // quarter size: squares of four columns)
  int32_t lines;         // output lines of the band
  int32_t first_line;    // screen line of output line 0; negative when the
                         // band is taller than the screen
  int32_t first_drawn;   // first output line on the screen; the lines above
                         // it are skipped altogether
};

// The zoom factor, at least 1.
int32_t ZoomFactor(const Renderer& renderer);

// Rows of the band buffers filled per band: 8 x max_v.
int32_t BandRowCount(const BandBuffers& bands);

// Band rows inside the picture: `band_rows`, or fewer in the last band.
int32_t BandRowsUsed(int32_t first_row, int32_t band_rows, int32_t image_rows);

// Full size, zoomed (modes 0 and 1) and the preview (in block units): each of
// `rows` source rows gives `zoom` lines; at most screen_width / zoom of the
// `valid_columns` are shown, from left_offset / zoom on. Makes room at the
// bottom of the screen.
BandLayout PlaceZoomedBand(Renderer& renderer, int32_t first_row, int32_t rows,
                           int32_t valid_columns, int32_t zoom);

// Half size: each pair of rows gives one line, each pair of columns one
// pixel; the columns read start at 2 x left_offset. Makes room at the bottom
// of the screen.
BandLayout PlaceHalfBand(Renderer& renderer, int32_t first_row, int32_t rows,
                         int32_t valid_columns);

// Quarter size: each four rows give one line, each four columns one pixel;
// the columns read start at left_offset, a full-size column. Makes room at
// the bottom of the screen.
BandLayout PlaceQuarterBand(Renderer& renderer, int32_t first_row, int32_t rows,
                            int32_t valid_columns);
