// Band geometry shared by every renderer.
#include "display/band_geometry.h"

#include <algorithm>

#include "display/fmr_display.h"

namespace {

// Pixels one line may hold: the screen's width, bounded by the error rows
// (which have one entry more, for the share past the line's end).
int32_t LineRoom(const Display& display) {
  return std::clamp<int32_t>(display.screen_width, 0, kErrorRowLength - 1);
}

// Source columns shown: all valid ones, or as many as fit the line.
int32_t ColumnsShown(const Display& display, int32_t valid_columns, int32_t pixels_per_column) {
  return std::clamp<int32_t>(LineRoom(display) / pixels_per_column, 0,
                             std::max<int32_t>(valid_columns, 0));
}

// The first column read, kept so that the span read stays inside the row.
int32_t FirstColumnRead(int32_t wanted, int32_t span, int32_t valid_columns) {
  return std::clamp<int32_t>(wanted, 0, std::max<int32_t>(valid_columns - span, 0));
}

// Room at the bottom: once the band would reach past the last screen line,
// the screen moves up first and the band is drawn at the bottom. A band
// taller than the screen moves everything out and only its last
// screen_height lines are drawn.
void PlaceLines(Display& display, BandLayout& layout, int32_t unplaced_first_line) {
  const int32_t screen_height = display.screen_height;
  int32_t first_line = unplaced_first_line;
  int32_t scroll = 0;
  if (first_line >= screen_height) {
    scroll = layout.lines;
  } else if (first_line + layout.lines > screen_height) {
    scroll = first_line + layout.lines - screen_height;
  }
  if (scroll > 0) {
    scroll = std::min(scroll, screen_height);
    if (scroll > 0) ScrollScreenUp(display, static_cast<int16_t>(scroll));
    first_line = screen_height - layout.lines;
  }
  layout.first_line = first_line;
  layout.first_drawn = std::min(std::max<int32_t>(-first_line, 0), layout.lines);
}

// Half and quarter size: each square of side x side samples gives one pixel;
// a partial square at the right edge is dropped, one at the bottom takes the
// band rows below the picture. The columns read start at `wanted_first_column`
// as far as the row allows.
BandLayout PlaceSquaresBand(Renderer& renderer, int32_t first_row, int32_t rows,
                            int32_t valid_columns, int32_t side, int32_t wanted_first_column) {
  BandLayout layout{};
  if (rows <= 0) return layout;
  Display& display = *renderer.display;
  layout.columns = ColumnsShown(display, valid_columns / side, 1);
  layout.first_column =
      FirstColumnRead(wanted_first_column, side * layout.columns, valid_columns);
  layout.lines = (rows + side - 1) / side;
  PlaceLines(display, layout, first_row / side);
  return layout;
}

}  // namespace

int32_t ZoomFactor(const Renderer& renderer) {
  return std::max<int32_t>(renderer.options->zoom, 1);
}

int32_t BandRowCount(const BandBuffers& bands) {
  return std::clamp<int32_t>(bands.layout.rows, 0, kMaxBandRows);
}

int32_t BandRowsUsed(int32_t first_row, int32_t band_rows, int32_t image_rows) {
  return std::clamp<int32_t>(image_rows - first_row, 0, band_rows);
}

BandLayout PlaceZoomedBand(Renderer& renderer, int32_t first_row, int32_t rows,
                           int32_t valid_columns, int32_t zoom) {
  BandLayout layout{};
  if (rows <= 0) return layout;
  Display& display = *renderer.display;
  layout.columns = ColumnsShown(display, valid_columns, zoom);
  layout.first_column = FirstColumnRead(renderer.left_offset / zoom, layout.columns, valid_columns);
  layout.lines = rows * zoom;
  PlaceLines(display, layout, first_row * zoom);
  return layout;
}

BandLayout PlaceHalfBand(Renderer& renderer, int32_t first_row, int32_t rows,
                         int32_t valid_columns) {
  return PlaceSquaresBand(renderer, first_row, rows, valid_columns, 2, 2 * renderer.left_offset);
}

BandLayout PlaceQuarterBand(Renderer& renderer, int32_t first_row, int32_t rows,
                            int32_t valid_columns) {
  return PlaceSquaresBand(renderer, first_row, rows, valid_columns, 4, renderer.left_offset);
}
