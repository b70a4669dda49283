// Colour rendering by error diffusion through the InverseColorMap.
//
// Every displayed pixel takes the error carried to it, unless one of its
// three carried values exceeds the error limit (-e), in which case the whole
// carried error is dropped for that pixel. The adjusted colour, reduced to
// 4 bits per gun, picks the palette entry from the map; the difference to the
// entry's colour (of the adjusted colour with -s0, of the source colour
// otherwise) is spread to the neighbours as error_rows.h shows.
#include "display/render_color.h"

#include <cstdlib>

#include "display/band_geometry.h"
#include "display/error_rows.h"
#include "display/pixel_group.h"

namespace {

struct ColorReduction {
  const uint8_t* map;
  const uint8_t (*palette)[3];
  int32_t error_limit;
  bool spread_source_error;  // -s1, -s2: the source colour's own difference
};

ColorReduction ColorReductionOf(const Renderer& renderer) {
  return {renderer.map->nearest, renderer.palette->entries, renderer.options->error_limit,
          renderer.options->reduction_algorithm != 0};
}

// The shares each pixel passes to the next one on its line, per gun.
struct ColorCarry {
  GunCarry r, g, b;
};

// One pixel: `from_above` is current[q], `below` is next[q]. Returns the
// palette entry.
inline uint32_t ReduceColorPixel(int32_t r, int32_t g, int32_t b, const ErrorEntry& from_above,
                                 ErrorEntry& below, ColorCarry& carry,
                                 const ColorReduction& reduction) {
  const int16_t er = CarriedError(from_above.r, carry.r);
  const int16_t eg = CarriedError(from_above.g, carry.g);
  const int16_t eb = CarriedError(from_above.b, carry.b);
  int32_t ar = r;
  int32_t ag = g;
  int32_t ab = b;
  const int32_t limit = reduction.error_limit;
  if (std::abs(int32_t{er}) <= limit && std::abs(int32_t{eg}) <= limit &&
      std::abs(int32_t{eb}) <= limit) {
    ar = ApplyCarriedError(r, er);
    ag = ApplyCarriedError(g, eg);
    ab = ApplyCarriedError(b, eb);
  }
  const uint32_t index = reduction.map[ColorTableIndex(ar >> 4, ag >> 4, ab >> 4)] & 15u;
  const uint8_t* shown = reduction.palette[index];
  if (reduction.spread_source_error) {
    ar = r;
    ag = g;
    ab = b;
  }
  SpreadError(ar - shown[0], below.r, carry.r);
  SpreadError(ag - shown[1], below.g, carry.g);
  SpreadError(ab - shown[2], below.b, carry.b);
  return index;
}

// One output line at full size: each of `columns` source columns gives
// `zoom` pixels, each reduced with its own carried error.
void RenderColorLine(Renderer& renderer, const uint8_t* red, const uint8_t* green,
                     const uint8_t* blue, int32_t columns, int32_t zoom, int32_t y,
                     const ColorReduction& reduction) {
  const ErrorLine errors = BeginErrorLine(renderer.errors);
  const ErrorEntry* from_above = errors.current;
  ErrorEntry* below = errors.next;
  ColorCarry carry;
  PixelGroup group;
  StartGroupLine(group, *renderer.display, renderer.display_left, y);
  for (int32_t column = 0; column < columns; ++column) {
    const int32_t r = red[column];
    const int32_t g = green[column];
    const int32_t b = blue[column];
    for (int32_t repeat = 0; repeat < zoom; ++repeat) {
      AddPixel(group, ReduceColorPixel(r, g, b, *from_above++, *below++, carry, reduction));
    }
  }
  FinishGroupLine(group);
}

// The mean of the 2 x 2 samples at column 2k of two rows.
inline int32_t MeanOfFour(const uint8_t* upper, const uint8_t* lower) {
  return (int32_t{upper[0]} + upper[1] + lower[0] + lower[1]) >> 2;
}

// One output line at half size from band rows `row` and `row` + 1: one pixel
// per column pair.
void RenderColorHalfLine(Renderer& renderer, const BandBuffers& bands, int32_t row,
                         int32_t first_column, int32_t pairs, int32_t y,
                         const ColorReduction& reduction) {
  const uint8_t* red0 = bands.planes[0].rows[row] + first_column;
  const uint8_t* red1 = bands.planes[0].rows[row + 1] + first_column;
  const uint8_t* green0 = bands.planes[1].rows[row] + first_column;
  const uint8_t* green1 = bands.planes[1].rows[row + 1] + first_column;
  const uint8_t* blue0 = bands.planes[2].rows[row] + first_column;
  const uint8_t* blue1 = bands.planes[2].rows[row + 1] + first_column;
  const ErrorLine errors = BeginErrorLine(renderer.errors);
  ColorCarry carry;
  PixelGroup group;
  StartGroupLine(group, *renderer.display, renderer.display_left, y);
  for (int32_t k = 0; k < pairs; ++k) {
    const int32_t at = 2 * k;
    const int32_t r = MeanOfFour(red0 + at, red1 + at);
    const int32_t g = MeanOfFour(green0 + at, green1 + at);
    const int32_t b = MeanOfFour(blue0 + at, blue1 + at);
    AddPixel(group, ReduceColorPixel(r, g, b, errors.current[k], errors.next[k], carry, reduction));
  }
  FinishGroupLine(group);
}

}  // namespace

// After a BIOS fault the lines left are not drawn.
void RenderColorBand(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  const int32_t zoom = ZoomFactor(renderer);
  const int32_t rows = BandRowsUsed(y0, BandRowCount(bands), renderer.picture.height);
  const BandLayout layout = PlaceZoomedBand(renderer, y0, rows, renderer.picture.width, zoom);
  const ColorReduction reduction = ColorReductionOf(renderer);
  const Display& display = *renderer.display;
  for (int32_t line = layout.first_drawn; line < layout.lines && !display.fault; ++line) {
    const int32_t row = line / zoom;
    RenderColorLine(renderer, bands.planes[0].rows[row] + layout.first_column,
                    bands.planes[1].rows[row] + layout.first_column,
                    bands.planes[2].rows[row] + layout.first_column, layout.columns, zoom,
                    layout.first_line + line, reduction);
  }
}

void RenderColorBandHalf(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  const int32_t rows = BandRowsUsed(y0, BandRowCount(bands), renderer.picture.height);
  const BandLayout layout = PlaceHalfBand(renderer, y0, rows, renderer.picture.width);
  const ColorReduction reduction = ColorReductionOf(renderer);
  const Display& display = *renderer.display;
  for (int32_t line = layout.first_drawn; line < layout.lines && !display.fault; ++line) {
    RenderColorHalfLine(renderer, bands, 2 * line, layout.first_column, layout.columns,
                        layout.first_line + line, reduction);
  }
}
