// Colour rendering by error diffusion through the InverseColorMap.
//
// Every displayed pixel takes the error carried to it, unless one of its
// three carried values exceeds the error limit (-e), in which case the whole
// carried error is dropped for that pixel. The adjusted colour, reduced to
// 4 bits per gun, picks the palette entry from the map; the difference to the
// entry's colour (of the adjusted colour with -s0, of the source colour
// otherwise) is spread to the neighbours as error_rows.h shows.
#include "display/render_color.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/block_mean.h"
#include "common/color_table.h"
#include "display/band_geometry.h"
#include "display/error_rows.h"
#include "display/pixel_group.h"
#include "display/render_kernels.h"

namespace {

// The shares each pixel passes to the next one on its line, per gun.
struct ColorCarry {
  // Starts fresh with each line, so the first pixel gets nothing from the left and what the last
  // pixel passes on is dropped with the struct.
  GunCarry r, g, b;
};

// One pixel: `from_above` is current[q], `below` is next[q]. Returns the
// palette entry.
inline uint32_t ReduceColorPixel(int32_t r, int32_t g, int32_t b, const ErrorEntry& from_above,
                                 ErrorEntry& below, ColorCarry& carry,
                                 const ColorReduction& reduction) {
  // Read all three carried values before SpreadError runs further down, because it rewrites the
  // same carry fields with this pixel's own shares.
  const int16_t er = CarriedError(from_above.r, carry.r);
  const int16_t eg = CarriedError(from_above.g, carry.g);
  const int16_t eb = CarriedError(from_above.b, carry.b);
  int32_t ar = r;
  int32_t ag = g;
  int32_t ab = b;
  const int32_t limit = reduction.error_limit;
  // The values are widened to 32 bits before std::abs, so even -32768 has a magnitude. One gun
  // over the limit leaves ar, ag and ab at the source colour; a value equal to the limit still
  // counts as within it.
  if (std::abs(int32_t{er}) <= limit && std::abs(int32_t{eg}) <= limit &&
      std::abs(int32_t{eb}) <= limit) {
    ar = ApplyCarriedError(r, er);
    ag = ApplyCarriedError(g, eg);
    ab = ApplyCarriedError(b, eb);
  }
  // The shifts need levels of 0 to 255 to give 0 to 15: 159 gives 9. The mask keeps the entry
  // inside the 16 palette rows whatever the upper bits of the map byte hold.
  const uint32_t index = reduction.map[ColorTableIndex(ar >> 4, ag >> 4, ab >> 4)] & 15u;
  const uint8_t* shown = reduction.palette[index];
  // The lookup above has already used the adjusted colour; only the difference changes here.
  // Source 100 adjusted to 107 and shown as 80 spreads 20 instead of 27, so the error that was
  // carried in is not passed on again.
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

// The entry table of the map and palette last rendered with, kept from band
// to band and built again when either differs.
struct EntryColorCache {
  // Covers the first call, when there is nothing yet to compare with.
  bool built = false;
  uint8_t map[kColorTableSize];
  uint8_t palette[16][3];
  uint64_t entries[kColorTableSize];
};

// Compares contents, not addresses, so a map or palette changed in place is noticed. The table is
// shared by all callers and rebuilt in place: a pointer returned earlier then shows the new
// colours.
const uint64_t* EntryColorsFor(const InverseColorMap& map, const AnalogPalette& palette) {
  static EntryColorCache cache;
  // The comparison and the copy take their length from the cache's palette, so equal sizes make
  // sure that all of the caller's entries are covered.
  static_assert(sizeof cache.palette == sizeof palette.entries);
  if (!cache.built || std::memcmp(cache.map, map.nearest, sizeof cache.map) != 0 ||
      std::memcmp(cache.palette, palette.entries, sizeof cache.palette) != 0) {
    std::memcpy(cache.map, map.nearest, sizeof cache.map);
    std::memcpy(cache.palette, palette.entries, sizeof cache.palette);
    // Built from the copies just taken, so the entries match what later calls compare with.
    BuildEntryColors(cache.map, cache.palette, cache.entries);
    cache.built = true;
  }
  return cache.entries;
}

// The row counts from the top of the band, not of the picture. Adding first_column here lets the
// kernels count their columns from 0.
ColorRows RowOf(const BandBuffers& bands, int32_t row, int32_t first_column) {
  return {bands.planes[0].rows[row] + first_column, bands.planes[1].rows[row] + first_column,
          bands.planes[2].rows[row] + first_column};
}

}  // namespace

// Supplies both forms of the lookup: map and palette for the plain kernels, the combined entries
// for the fast ones, so either set can run on the result. It only borrows these tables and is made
// anew for each band.
ColorReduction ColorReductionOf(const Renderer& renderer) {
  return {renderer.map->nearest, renderer.palette->entries,
          EntryColorsFor(*renderer.map, *renderer.palette), renderer.options->error_limit,
          renderer.options->reduction_algorithm != 0};
}

// Applies the same mask as ReduceColorPixel, so the plain and fast kernels agree on the entry for
// each map byte.
void BuildEntryColors(const uint8_t* map, const uint8_t (*palette)[3], uint64_t* entries) {
  for (int i = 0; i < kColorTableSize; ++i) {
    const uint32_t entry = map[i] & 15u;
    entries[i] = EntryColor(entry, palette[entry]);
  }
}

void ColorLinesReference(const ColorReduction& reduction, const ColorRows* rows, int32_t count,
                         int32_t columns, int32_t zoom, ErrorEntry* first, ErrorEntry* second,
                         uint8_t* const* indices) {
  for (int32_t j = 0; j < count; ++j) {
    const ErrorLine line = ErrorLineOfCall(j, first, second);
    const ErrorEntry* current = line.current;
    ErrorEntry* next = line.next;
    uint8_t* out = indices[j];
    ColorCarry carry;
    for (int32_t column = 0; column < columns; ++column) {
      const int32_t r = rows[j].red[column];
      const int32_t g = rows[j].green[column];
      const int32_t b = rows[j].blue[column];
      for (int32_t repeat = 0; repeat < zoom; ++repeat) {
        *out++ = static_cast<uint8_t>(
            ReduceColorPixel(r, g, b, *current++, *next++, carry, reduction));
      }
    }
  }
}

void ColorHalfLinesReference(const ColorReduction& reduction, const ColorRows* upper,
                             const ColorRows* lower, int32_t count, int32_t pairs,
                             ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices) {
  for (int32_t j = 0; j < count; ++j) {
    const ErrorLine line = ErrorLineOfCall(j, first, second);
    const ErrorEntry* current = line.current;
    ErrorEntry* next = line.next;
    const ColorRows& u = upper[j];
    const ColorRows& l = lower[j];
    ColorCarry carry;
    for (int32_t k = 0; k < pairs; ++k) {
      indices[j][k] = static_cast<uint8_t>(ReduceColorPixel(
          MeanOf2x2At(u.red, l.red, k), MeanOf2x2At(u.green, l.green, k),
          MeanOf2x2At(u.blue, l.blue, k), current[k], next[k], carry, reduction));
    }
  }
}

// After a BIOS fault the lines left are not drawn. Up to kRenderLinesMax
// lines are reduced in one call of the kernel, then drawn.
void RenderColorBand(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  const int32_t zoom = ZoomFactor(renderer);
  const int32_t rows = BandRowsUsed(y0, BandRowCount(bands), renderer.picture.height);
  const BandLayout layout = PlaceZoomedBand(renderer, y0, rows, renderer.picture.width, zoom);
  if (layout.first_drawn >= layout.lines) return;
  const ColorReduction reduction = ColorReductionOf(renderer);
  const ColorLinesKernel kernel = RenderKernelsInForce().color_lines;
  Display& display = *renderer.display;
  IndexLines indices;
  ColorRows source[kRenderLinesMax];
  for (int32_t line = layout.first_drawn; line < layout.lines && !display.fault;
       line += kRenderLinesMax) {
    const int32_t count = std::min(kRenderLinesMax, layout.lines - line);
    for (int32_t j = 0; j < count; ++j) {
      source[j] = RowOf(bands, (line + j) / zoom, layout.first_column);
    }
    const LineGroupRows errors = BeginErrorLines(renderer.errors, count);
    kernel(reduction, source, count, layout.columns, zoom, errors.first, errors.second,
           indices.line);
    DrawIndexLines(display, renderer.display_left, layout.first_line + line, indices, count,
                   layout.columns * zoom);
  }
}

void RenderColorBandHalf(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  const int32_t rows = BandRowsUsed(y0, BandRowCount(bands), renderer.picture.height);
  const BandLayout layout = PlaceHalfBand(renderer, y0, rows, renderer.picture.width);
  if (layout.first_drawn >= layout.lines) return;
  const ColorReduction reduction = ColorReductionOf(renderer);
  const ColorHalfLinesKernel kernel = RenderKernelsInForce().color_half_lines;
  Display& display = *renderer.display;
  IndexLines indices;
  ColorRows upper[kRenderLinesMax];
  ColorRows lower[kRenderLinesMax];
  for (int32_t line = layout.first_drawn; line < layout.lines && !display.fault;
       line += kRenderLinesMax) {
    const int32_t count = std::min(kRenderLinesMax, layout.lines - line);
    for (int32_t j = 0; j < count; ++j) {
      upper[j] = RowOf(bands, 2 * (line + j), layout.first_column);
      lower[j] = RowOf(bands, 2 * (line + j) + 1, layout.first_column);
    }
    const LineGroupRows errors = BeginErrorLines(renderer.errors, count);
    kernel(reduction, upper, lower, count, layout.columns, errors.first, errors.second,
           indices.line);
    DrawIndexLines(display, renderer.display_left, layout.first_line + line, indices, count,
                   layout.columns);
  }
}
