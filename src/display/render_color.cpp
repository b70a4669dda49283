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

#include "common/color_table.h"
#include "display/band_geometry.h"
#include "display/error_rows.h"
#include "display/pixel_group.h"
#include "display/render_kernels.h"

namespace {

// ---------------------------------------------------------------------------
// The plain kernels: one pixel at a time, the reference.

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

// The mean of the 2 x 2 samples at column 2k of two rows.
inline int32_t MeanOfFour(const uint8_t* upper, const uint8_t* lower) {
  // Rounds down: samples 1, 2, 2, 2 add up to 7 and give 1. Two neighbouring samples are read from
  // each row, so n pairs need 2n samples per row.
  return (int32_t{upper[0]} + upper[1] + lower[0] + lower[1]) >> 2;
}

// ---------------------------------------------------------------------------
// The fast kernels: the carried shares of the three guns stay in locals, the
// limit test and the clamps are selections, and one lookup gives the entry
// with its colour.

// What the previous pixel passes on, all three guns: 3d to the right, 2d
// below right.
struct FastCarry {
  // The right shares serve the next pixel's own sum. The below shares belong to the next row's
  // entry under that next pixel and wait here until it adds its own 3d, so each entry below is
  // written once, complete.
  int32_t right_r = 0, right_g = 0, right_b = 0;
  int32_t below_r = 0, below_g = 0, below_b = 0;
};

// Keeps an adjusted level in the range that the cell number needs: 250 with a carried 90 becomes
// 250 + 11 = 261, and is held at 255.
inline int32_t Level(int32_t v) { return std::clamp<int32_t>(v, 0, 255); }

// kSourceError is fixed at compile time, so the choice of which difference to spread costs no test
// per pixel. Results must equal those of ReduceColorPixel for the same input, since either kernel
// may stand behind the same call.
template <bool kSourceError>
inline uint32_t FastColorPixel(int32_t r, int32_t g, int32_t b, const ErrorEntry& from_above,
                               ErrorEntry& below, FastCarry& carry, int32_t limit,
                               const uint64_t* entries) {
  // The carried values on 16 bits, as CarriedError gives them.
  const int32_t er = static_cast<int16_t>(static_cast<uint16_t>(from_above.r + carry.right_r));
  const int32_t eg = static_cast<int16_t>(static_cast<uint16_t>(from_above.g + carry.right_g));
  const int32_t eb = static_cast<int16_t>(static_cast<uint16_t>(from_above.b + carry.right_b));
  // The limit is compared with the carried sums before their division by 8, so a limit of 80 lets
  // through a correction of up to 10 levels. The largest of the three magnitudes decides for all
  // guns together.
  const bool applied = std::max({std::abs(er), std::abs(eg), std::abs(eb)}) <= limit;
  // An arithmetic shift of the 16-bit value, widened: the same as on 16 bits.
  const int32_t ar = applied ? Level(r + (er >> 3)) : r;
  // The shift rounds towards minus infinity: a carried 20 adds 2, a carried -20 takes away 3.
  const int32_t ag = applied ? Level(g + (eg >> 3)) : g;
  const int32_t ab = applied ? Level(b + (eb >> 3)) : b;
  // Unsigned, so that the cell number needs no widening before the lookup.
  const uint32_t cell = ((static_cast<uint32_t>(ar) & 0xF0u) << 4) |
                        (static_cast<uint32_t>(ag) & 0xF0u) | (static_cast<uint32_t>(ab) >> 4);
  // One word holds the colour and its palette index: red in bits 0 to 7, green from bit 16, blue
  // from bit 32, the index from bit 48. For the levels 200, 100, 50 (hex C8, 64, 32) the cell is
  // hex C63. Blue is shifted without a mask, so a level above 255 would spill into green's digit.
  const uint64_t entry = entries[cell];
  // When the carried error was not applied, ar equals r and both forms give the same difference.
  const int32_t dr = (kSourceError ? r : ar) - static_cast<int32_t>(entry & 0xFF);
  const int32_t dg = (kSourceError ? g : ag) - static_cast<int32_t>((entry >> 16) & 0xFF);
  const int32_t db = (kSourceError ? b : ab) - static_cast<int32_t>((entry >> 32) & 0xFF);
  // Uses the previous pixel's below share, so it must come before carry.below_r is replaced
  // further down. The entry is overwritten, not added to, which is why the row being filled needs
  // no clearing first. For a difference of 20 this pixel puts 60 here, 60 to the right and 40
  // below right: 160, or eight times 20.
  below.r = Wrap16(carry.below_r + 3 * dr);
  below.g = Wrap16(carry.below_g + 3 * dg);
  below.b = Wrap16(carry.below_b + 3 * db);
  // Shares stay in eighths until the next pixel shifts its sum by 3, so nothing is rounded off in
  // the carry itself. A difference of 20 gives 60 here, which alone raises the next pixel by 7
  // levels.
  carry.right_r = 3 * dr;
  carry.right_g = 3 * dg;
  carry.right_b = 3 * db;
  carry.below_r = 2 * dr;
  carry.below_g = 2 * dg;
  carry.below_b = 2 * db;
  // Only the palette index is left after the shift; the callers store it in one byte.
  return static_cast<uint32_t>(entry >> 48);
}

// Fills columns * zoom indices and as many entries of next, and reads that many of current. The
// two rows must be different ones, as next[q] is written while later entries of current are still
// to be read.
template <bool kSourceError>
void FastColorLine(const ColorReduction& reduction, const ColorRows& row, int32_t columns,
                   int32_t zoom, const ErrorEntry* current, ErrorEntry* next, uint8_t* indices) {
  const uint64_t* entries = reduction.entries;
  const int32_t limit = reduction.error_limit;
  const uint8_t* red = row.red;
  const uint8_t* green = row.green;
  const uint8_t* blue = row.blue;
  FastCarry carry;
  // Without zoom the column and the output pixel are the same number, so one loop does.
  if (zoom == 1) {
    for (int32_t q = 0; q < columns; ++q) {
      indices[q] = static_cast<uint8_t>(FastColorPixel<kSourceError>(
          red[q], green[q], blue[q], current[q], next[q], carry, limit, entries));
    }
    return;
  }
  int32_t q = 0;
  for (int32_t column = 0; column < columns; ++column) {
    const int32_t r = red[column];
    const int32_t g = green[column];
    const int32_t b = blue[column];
    // The repeats of a sample are separate pixels for the diffusion: q and the carry move on while
    // the colour stays, so the copies of one sample can get different palette entries. With zoom
    // 3, column 2 fills pixels 6 to 8.
    for (int32_t repeat = 0; repeat < zoom; ++repeat, ++q) {
      indices[q] = static_cast<uint8_t>(
          FastColorPixel<kSourceError>(r, g, b, current[q], next[q], carry, limit, entries));
    }
  }
}

// Works like FastColorLine without zoom, but on averaged 2 x 2 blocks: pair k takes columns 2k and
// 2k + 1 of both rows, and the error rows are indexed by pair, not by source column.
template <bool kSourceError>
void FastColorHalfLine(const ColorReduction& reduction, const ColorRows& upper,
                       const ColorRows& lower, int32_t pairs, const ErrorEntry* current,
                       ErrorEntry* next, uint8_t* indices) {
  const uint64_t* entries = reduction.entries;
  const int32_t limit = reduction.error_limit;
  FastCarry carry;
  for (int32_t k = 0; k < pairs; ++k) {
    const int32_t at = 2 * k;
    const int32_t r = MeanOfFour(upper.red + at, lower.red + at);
    const int32_t g = MeanOfFour(upper.green + at, lower.green + at);
    const int32_t b = MeanOfFour(upper.blue + at, lower.blue + at);
    indices[k] = static_cast<uint8_t>(
        FastColorPixel<kSourceError>(r, g, b, current[k], next[k], carry, limit, entries));
  }
}

// Two lines side by side, the second one pixel behind: pixel q of the second
// line reads second[q], which the first line wrote at its pixel q, and writes
// first[q], which the first line read at its pixel q. `sample0(q)` and
// `sample1(q)` give the source colour of pixel q of each line.
template <bool kSourceError, class Sample>
void FastColorLinePair(const ColorReduction& reduction, const Sample& sample0,
                       const Sample& sample1, int32_t pixels, ErrorEntry* first,
                       ErrorEntry* second, uint8_t* indices0, uint8_t* indices1) {
  // Pixel 0 of the first line is drawn ahead of the loop and the last pixel of the second line
  // after it, both without a test of their own, so an empty line has to leave here.
  if (pixels <= 0) return;
  const uint64_t* entries = reduction.entries;
  const int32_t limit = reduction.error_limit;
  // Each line needs its own carry, since both are in progress at once.
  FastCarry carry0;
  FastCarry carry1;
  int32_t r, g, b;
  // Gives the first line its lead: second[0] must be complete before the second line reads it.
  sample0(0, r, g, b);
  indices0[0] = static_cast<uint8_t>(
      FastColorPixel<kSourceError>(r, g, b, first[0], second[0], carry0, limit, entries));
  // Within one step the two pixels touch different entries: the first line reads first[q] and
  // writes second[q], the second reads second[q - 1] and writes first[q - 1]. So neither waits for
  // the other, and first[q - 1] is overwritten only after the first line has used it.
  for (int32_t q = 1; q < pixels; ++q) {
    int32_t r0, g0, b0, r1, g1, b1;
    sample0(q, r0, g0, b0);
    sample1(q - 1, r1, g1, b1);
    indices0[q] = static_cast<uint8_t>(
        FastColorPixel<kSourceError>(r0, g0, b0, first[q], second[q], carry0, limit, entries));
    indices1[q - 1] = static_cast<uint8_t>(FastColorPixel<kSourceError>(
        r1, g1, b1, second[q - 1], first[q - 1], carry1, limit, entries));
  }
  // The second line is still one pixel short. With a single pixel the loop above did not run and
  // this finishes pixel 0, reading the second[0] written at the start.
  const int32_t last = pixels - 1;
  sample1(last, r, g, b);
  indices1[last] = static_cast<uint8_t>(
      FastColorPixel<kSourceError>(r, g, b, second[last], first[last], carry1, limit, entries));
}

// Lets FastColorLinePair serve full-size and halved lines with one body. It holds row pointers,
// not samples, so the band rows must outlast it.
struct FullSample {
  ColorRows row;
  void operator()(int32_t q, int32_t& r, int32_t& g, int32_t& b) const {
    r = row.red[q];
    g = row.green[q];
    b = row.blue[q];
  }
};

// Pixel k averages columns 2k and 2k + 1 of the two rows, as FastColorHalfLine does.
struct HalfSample {
  ColorRows upper;
  ColorRows lower;
  void operator()(int32_t k, int32_t& r, int32_t& g, int32_t& b) const {
    const int32_t at = 2 * k;
    r = MeanOfFour(upper.red + at, lower.red + at);
    g = MeanOfFour(upper.green + at, lower.green + at);
    b = MeanOfFour(upper.blue + at, lower.blue + at);
  }
};

// ---------------------------------------------------------------------------
// The bands.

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

// Supplies both forms of the lookup: map and palette for the plain kernels, the combined entries
// for the fast ones, so either set can run on the result. It only borrows these tables and is made
// anew for each band.
ColorReduction ColorReductionOf(const Renderer& renderer) {
  return {renderer.map->nearest, renderer.palette->entries,
          EntryColorsFor(*renderer.map, *renderer.palette), renderer.options->error_limit,
          renderer.options->reduction_algorithm != 0};
}

// The row counts from the top of the band, not of the picture. Adding first_column here lets the
// kernels count their columns from 0.
ColorRows RowOf(const BandBuffers& bands, int32_t row, int32_t first_column) {
  return {bands.planes[0].rows[row] + first_column, bands.planes[1].rows[row] + first_column,
          bands.planes[2].rows[row] + first_column};
}

}  // namespace

// Applies the same mask as ReduceColorPixel, so the plain and fast kernels agree on the entry for
// each map byte.
void BuildEntryColors(const uint8_t* map, const uint8_t (*palette)[3], uint64_t* entries) {
  for (int i = 0; i < kColorTableSize; ++i) {
    const uint32_t entry = map[i] & 15u;
    entries[i] = EntryColor(entry, palette[entry]);
  }
}

// The carry lives outside both loops, so error also flows between the repeats of one sample. The
// pointers advance once per output pixel and end columns * zoom further on.
void ColorLinePlain(const ColorReduction& reduction, const ColorRows& row, int32_t columns,
                    int32_t zoom, const ErrorEntry* current, ErrorEntry* next, uint8_t* indices) {
  ColorCarry carry;
  for (int32_t column = 0; column < columns; ++column) {
    const int32_t r = row.red[column];
    const int32_t g = row.green[column];
    const int32_t b = row.blue[column];
    for (int32_t repeat = 0; repeat < zoom; ++repeat) {
      *indices++ = static_cast<uint8_t>(
          ReduceColorPixel(r, g, b, *current++, *next++, carry, reduction));
    }
  }
}

// The error choice holds for a whole line, so it is tested once here and picks the compiled
// variant.
void ColorLineFast(const ColorReduction& reduction, const ColorRows& row, int32_t columns,
                   int32_t zoom, const ErrorEntry* current, ErrorEntry* next, uint8_t* indices) {
  if (reduction.spread_source_error) {
    FastColorLine<true>(reduction, row, columns, zoom, current, next, indices);
  } else {
    FastColorLine<false>(reduction, row, columns, zoom, current, next, indices);
  }
}

void ColorHalfLinePlain(const ColorReduction& reduction, const ColorRows& upper,
                        const ColorRows& lower, int32_t pairs, const ErrorEntry* current,
                        ErrorEntry* next, uint8_t* indices) {
  ColorCarry carry;
  for (int32_t k = 0; k < pairs; ++k) {
    const int32_t at = 2 * k;
    const int32_t r = MeanOfFour(upper.red + at, lower.red + at);
    const int32_t g = MeanOfFour(upper.green + at, lower.green + at);
    const int32_t b = MeanOfFour(upper.blue + at, lower.blue + at);
    indices[k] =
        static_cast<uint8_t>(ReduceColorPixel(r, g, b, current[k], next[k], carry, reduction));
  }
}

void ColorHalfLineFast(const ColorReduction& reduction, const ColorRows& upper,
                       const ColorRows& lower, int32_t pairs, const ErrorEntry* current,
                       ErrorEntry* next, uint8_t* indices) {
  if (reduction.spread_source_error) {
    FastColorHalfLine<true>(reduction, upper, lower, pairs, current, next, indices);
  } else {
    FastColorHalfLine<false>(reduction, upper, lower, pairs, current, next, indices);
  }
}

// The rows change roles between the calls: the second line reads what the first left in second and
// overwrites first, which is used up by then. Afterwards first holds the errors for the line that
// follows.
void ColorLinePairPlain(const ColorReduction& reduction, const ColorRows& row0,
                        const ColorRows& row1, int32_t columns, ErrorEntry* first,
                        ErrorEntry* second, uint8_t* indices0, uint8_t* indices1) {
  ColorLinePlain(reduction, row0, columns, 1, first, second, indices0);
  ColorLinePlain(reduction, row1, columns, 1, second, first, indices1);
}

// Interleaves the two lines instead of running them in turn, with the same indices and the same
// final rows as a result.
void ColorLinePairFast(const ColorReduction& reduction, const ColorRows& row0,
                       const ColorRows& row1, int32_t columns, ErrorEntry* first,
                       ErrorEntry* second, uint8_t* indices0, uint8_t* indices1) {
  const FullSample sample0{row0};
  const FullSample sample1{row1};
  if (reduction.spread_source_error) {
    FastColorLinePair<true>(reduction, sample0, sample1, columns, first, second, indices0,
                            indices1);
  } else {
    FastColorLinePair<false>(reduction, sample0, sample1, columns, first, second, indices0,
                             indices1);
  }
}

// The upper and lower rows of one output line are passed together; only the error rows link the
// two output lines.
void ColorHalfLinePairPlain(const ColorReduction& reduction, const ColorRows& upper0,
                            const ColorRows& lower0, const ColorRows& upper1,
                            const ColorRows& lower1, int32_t pairs, ErrorEntry* first,
                            ErrorEntry* second, uint8_t* indices0, uint8_t* indices1) {
  ColorHalfLinePlain(reduction, upper0, lower0, pairs, first, second, indices0);
  ColorHalfLinePlain(reduction, upper1, lower1, pairs, second, first, indices1);
}

void ColorHalfLinePairFast(const ColorReduction& reduction, const ColorRows& upper0,
                           const ColorRows& lower0, const ColorRows& upper1,
                           const ColorRows& lower1, int32_t pairs, ErrorEntry* first,
                           ErrorEntry* second, uint8_t* indices0, uint8_t* indices1) {
  const HalfSample sample0{upper0, lower0};
  const HalfSample sample1{upper1, lower1};
  if (reduction.spread_source_error) {
    FastColorLinePair<true>(reduction, sample0, sample1, pairs, first, second, indices0,
                            indices1);
  } else {
    FastColorLinePair<false>(reduction, sample0, sample1, pairs, first, second, indices0,
                             indices1);
  }
}

// Two error rows are enough for four lines: after the first pair, first holds the errors for the
// third line, just as it did for the first. The pairs must therefore run in this order.
void ColorLineQuadPlain(const ColorReduction& reduction, const ColorRows* rows, int32_t columns,
                        ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices) {
  ColorLinePairPlain(reduction, rows[0], rows[1], columns, first, second, indices[0], indices[1]);
  ColorLinePairPlain(reduction, rows[2], rows[3], columns, first, second, indices[2], indices[3]);
}

// Only the lines inside a pair are interleaved; the second pair starts when the first is finished,
// because it reads the completed first row.
void ColorLineQuadFast(const ColorReduction& reduction, const ColorRows* rows, int32_t columns,
                       ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices) {
  ColorLinePairFast(reduction, rows[0], rows[1], columns, first, second, indices[0], indices[1]);
  ColorLinePairFast(reduction, rows[2], rows[3], columns, first, second, indices[2], indices[3]);
}

void ColorHalfLineQuadPlain(const ColorReduction& reduction, const ColorRows* upper,
                            const ColorRows* lower, int32_t pairs, ErrorEntry* first,
                            ErrorEntry* second, uint8_t* const* indices) {
  ColorHalfLinePairPlain(reduction, upper[0], lower[0], upper[1], lower[1], pairs, first, second,
                         indices[0], indices[1]);
  ColorHalfLinePairPlain(reduction, upper[2], lower[2], upper[3], lower[3], pairs, first, second,
                         indices[2], indices[3]);
}

void ColorHalfLineQuadFast(const ColorReduction& reduction, const ColorRows* upper,
                           const ColorRows* lower, int32_t pairs, ErrorEntry* first,
                           ErrorEntry* second, uint8_t* const* indices) {
  ColorHalfLinePairFast(reduction, upper[0], lower[0], upper[1], lower[1], pairs, first, second,
                        indices[0], indices[1]);
  ColorHalfLinePairFast(reduction, upper[2], lower[2], upper[3], lower[3], pairs, first, second,
                        indices[2], indices[3]);
}

namespace {

// The two rows of the next two output lines: the current row of the first
// (the next row of the second) and the other; both roles swapped twice.
struct LinePairRows {
  // Read by the first line, then overwritten by the second, so it must be writable.
  ErrorEntry* first;
  ErrorEntry* second;
};

// Two calls to BeginErrorLine keep the role count in step with the lines drawn, so single lines
// can follow a pair directly. The current row is looked up again in errors.rows to get it in
// writable form.
LinePairRows BeginLinePair(ErrorRows& errors) {
  const ErrorLine line0 = BeginErrorLine(errors);
  BeginErrorLine(errors);
  return {errors.rows[line0.current == errors.rows[0] ? 0 : 1], line0.next};
}

// Lines of indices from screen line y down, up to a BIOS fault.
void DrawIndexLines(Display& display, int32_t left, int32_t y, const uint8_t* const* lines,
                    int32_t count, int32_t length) {
  // Tests the fault before each line, so a failure in one line stops the rest of the group.
  for (int32_t i = 0; i < count && !display.fault; ++i) {
    DrawIndexLine(display, left, y + i, lines[i], length);
  }
}

}  // namespace

// After a BIOS fault the lines left are not drawn. Without zoom the lines go
// four at a time through the quad kernel, then two at a time through the
// pair kernel, the last odd one alone.
void RenderColorBand(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  const int32_t zoom = ZoomFactor(renderer);
  const int32_t rows = BandRowsUsed(y0, BandRowCount(bands), renderer.picture.height);
  const BandLayout layout = PlaceZoomedBand(renderer, y0, rows, renderer.picture.width, zoom);
  // Leaves before the error rows change roles, so a band with nothing to draw does not disturb the
  // diffusion.
  if (layout.first_drawn >= layout.lines) return;
  const ColorReduction reduction = ColorReductionOf(renderer);
  const RenderKernels& kernels = ActiveRenderKernels();
  const ColorLineKernel kernel = kernels.color_line;
  Display& display = *renderer.display;
  // The kernels write without a bound of their own, so layout.columns * zoom must not exceed
  // kErrorRowLength. Only the first buffer is used for lines drawn singly.
  uint8_t lines[4][kErrorRowLength];
  uint8_t* const indices[4] = {lines[0], lines[1], lines[2], lines[3]};
  int32_t line = layout.first_drawn;
  // The pair and quad kernels take no zoom and expect a new source row for each line, so zoomed
  // bands go straight to the single-line loop.
  if (zoom == 1) {
    // Eleven lines from 0 go as quads at 0 and 4, a pair at 8 and a single line at 10. All three
    // loops share the line counter and continue where the one before stopped.
    for (; line + 3 < layout.lines && !display.fault; line += 4) {
      const LinePairRows pair = BeginLinePair(renderer.errors);
      BeginLinePair(renderer.errors);
      const ColorRows rows4[4] = {RowOf(bands, line, layout.first_column),
                                  RowOf(bands, line + 1, layout.first_column),
                                  RowOf(bands, line + 2, layout.first_column),
                                  RowOf(bands, line + 3, layout.first_column)};
      kernels.color_line_quad(reduction, rows4, layout.columns, pair.first, pair.second,
                              indices);
      DrawIndexLines(display, renderer.display_left, layout.first_line + line, indices, 4,
                     layout.columns);
    }
    for (; line + 1 < layout.lines && !display.fault; line += 2) {
      const LinePairRows pair = BeginLinePair(renderer.errors);
      kernels.color_line_pair(reduction, RowOf(bands, line, layout.first_column),
                              RowOf(bands, line + 1, layout.first_column), layout.columns,
                              pair.first, pair.second, indices[0], indices[1]);
      DrawIndexLines(display, renderer.display_left, layout.first_line + line, indices, 2,
                     layout.columns);
    }
  }
  for (; line < layout.lines && !display.fault; ++line) {
    const ErrorLine errors = BeginErrorLine(renderer.errors);
    kernel(reduction, RowOf(bands, line / zoom, layout.first_column), layout.columns, zoom,
           errors.current, errors.next, indices[0]);
    DrawIndexLine(display, renderer.display_left, layout.first_line + line, indices[0],
                  layout.columns * zoom);
  }
}

void RenderColorBandHalf(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  const int32_t rows = BandRowsUsed(y0, BandRowCount(bands), renderer.picture.height);
  const BandLayout layout = PlaceHalfBand(renderer, y0, rows, renderer.picture.width);
  if (layout.first_drawn >= layout.lines) return;
  const ColorReduction reduction = ColorReductionOf(renderer);
  const RenderKernels& kernels = ActiveRenderKernels();
  const ColorHalfLineKernel kernel = kernels.color_half_line;
  Display& display = *renderer.display;
  uint8_t lines[4][kErrorRowLength];
  uint8_t* const indices[4] = {lines[0], lines[1], lines[2], lines[3]};
  int32_t line = layout.first_drawn;
  for (; line + 3 < layout.lines && !display.fault; line += 4) {
    const LinePairRows pair = BeginLinePair(renderer.errors);
    // As in RenderColorBand, only the change of roles for the second pair matters here.
    BeginLinePair(renderer.errors);
    ColorRows upper[4];
    ColorRows lower[4];
    for (int32_t i = 0; i < 4; ++i) {
      upper[i] = RowOf(bands, 2 * (line + i), layout.first_column);
      lower[i] = RowOf(bands, 2 * (line + i) + 1, layout.first_column);
    }
    kernels.color_half_line_quad(reduction, upper, lower, layout.columns, pair.first,
                                 pair.second, indices);
    DrawIndexLines(display, renderer.display_left, layout.first_line + line, indices, 4,
                   layout.columns);
  }
  for (; line + 1 < layout.lines && !display.fault; line += 2) {
    const LinePairRows pair = BeginLinePair(renderer.errors);
    kernels.color_half_line_pair(reduction, RowOf(bands, 2 * line, layout.first_column),
                                 RowOf(bands, 2 * line + 1, layout.first_column),
                                 RowOf(bands, 2 * line + 2, layout.first_column),
                                 RowOf(bands, 2 * line + 3, layout.first_column), layout.columns,
                                 pair.first, pair.second, indices[0], indices[1]);
    DrawIndexLines(display, renderer.display_left, layout.first_line + line, indices, 2,
                   layout.columns);
  }
  for (; line < layout.lines && !display.fault; ++line) {
    // At most one line is left for this loop unless a fault ended an earlier one, in which case it
    // does not run.
    const ErrorLine errors = BeginErrorLine(renderer.errors);
    kernel(reduction, RowOf(bands, 2 * line, layout.first_column),
           RowOf(bands, 2 * line + 1, layout.first_column), layout.columns, errors.current,
           errors.next, indices[0]);
    DrawIndexLine(display, renderer.display_left, layout.first_line + line, indices[0],
                  layout.columns);
  }
}
