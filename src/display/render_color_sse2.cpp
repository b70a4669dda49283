// The colour line kernels with SSE2. Every step is the plain kernel's
// arithmetic on 16-bit lanes:
// - the carried value current[q] + 3 d(q-1) is _mm_add_epi16, which wraps as
//   CarriedError does;
// - |e| <= E on a lane is (e + E) <= 2E, both unsigned on 16 bits, that is
//   _mm_subs_epu16(e + E, 2E) == 0; a limit of 32768 or more (which every
//   value passes, -32768 included, as abs(-32768) <= E) is held as E = 0 and
//   2E = 65535, and so are lanes 3 and 7, which always pass; a negative
//   limit, which no value passes, goes to the scalar fast kernels;
// - the carried value / 8 is _mm_srai_epi16, the clamp _mm_max_epi16 and
//   _mm_min_epi16;
// - the cell number (r >> 4) x 256 + (g >> 4) x 16 + (b >> 4) is
//   _mm_srli_epi16 and _mm_madd_epi16, then a sum of two 32-bit lanes;
// - 3d and 2d are additions; no value of the shares passes 16 bits.
#include "display/render_color_sse2.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace {

// What a step reads besides the pixels: the bounds of the limit test, the
// cell weights and the entry table.
struct StepConstants {
  __m128i limit;    // E on lanes 0 to 2 and 4 to 6
  __m128i width;    // 2E
  __m128i weights;  // 256, 16, 1, 0 on each half: the cell number of the levels / 16
  __m128i top;      // 255 on every lane
  const uint64_t* entries;
  const uint8_t* entry_bytes;  // the same table; byte 6 of each cell is its palette entry
};

StepConstants StepConstantsOf(const ColorReduction& reduction) {
  const bool every_value = reduction.error_limit > 32767;
  const int16_t limit = every_value ? 0 : static_cast<int16_t>(reduction.error_limit);
  const int16_t width = every_value ? -1 : static_cast<int16_t>(2 * reduction.error_limit);
  return {_mm_setr_epi16(limit, limit, limit, 0, limit, limit, limit, 0),
          _mm_setr_epi16(width, width, width, -1, width, width, width, -1),
          _mm_setr_epi16(256, 16, 1, 0, 256, 16, 1, 0),
          _mm_set1_epi16(255),
          reduction.entries,
          reinterpret_cast<const uint8_t*>(reduction.entries)};
}

// The shares the previous pixels pass on, both halves: 3d to the right, 2d
// below right; and the entries below that the last step gave (the lower half
// is the first line's next[q - 1], which the second line reads at q - 1).
struct PairCarry {
  __m128i right = _mm_setzero_si128();
  __m128i below_right = _mm_setzero_si128();
  __m128i below = _mm_setzero_si128();
};

// The palette entries of the last step.
struct StepCells {
  uint32_t low;
  uint32_t high;
};

// One pixel of each half: `above` is current[q] of each, `levels` the source
// colour (lanes 3 and 7 zero). Returns next[q] of each.
template <bool kSourceError>
inline __m128i Step(const StepConstants& k, PairCarry& carry, __m128i above, __m128i levels,
                    StepCells& cells) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i carried = _mm_add_epi16(above, carry.right);
  // Zero on a lane within the limit.
  const __m128i outside = _mm_subs_epu16(_mm_add_epi16(carried, k.limit), k.width);
  // All ones on a half when none of its lanes lies outside.
  const __m128i inside_pairs = _mm_cmpeq_epi32(outside, zero);
  const __m128i applied =
      _mm_and_si128(inside_pairs, _mm_shuffle_epi32(inside_pairs, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m128i share = _mm_and_si128(_mm_srai_epi16(carried, 3), applied);
  const __m128i adjusted =
      _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(levels, share), zero), k.top);
  __m128i cell = _mm_madd_epi16(_mm_srli_epi16(adjusted, 4), k.weights);
  cell = _mm_add_epi32(cell, _mm_srli_epi64(cell, 32));
  cells.low = static_cast<uint32_t>(_mm_cvtsi128_si32(cell));
  cells.high = static_cast<uint32_t>(_mm_extract_epi16(cell, 4));
  const __m128i shown = _mm_castpd_si128(
      _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(
                       reinterpret_cast<const __m128i*>(k.entries + cells.low))),
                   reinterpret_cast<const double*>(k.entries + cells.high)));
  const __m128i d = _mm_sub_epi16(kSourceError ? levels : adjusted, shown);
  const __m128i twice = _mm_add_epi16(d, d);
  const __m128i thrice = _mm_add_epi16(twice, d);
  const __m128i below = _mm_add_epi16(carry.below_right, thrice);
  carry.right = thrice;
  carry.below_right = twice;
  carry.below = below;
  return below;
}

inline uint8_t EntryOf(const StepConstants& k, uint32_t cell) {
  return k.entry_bytes[8 * std::size_t{cell} + 6];
}

// Eight bytes: the entry and the first value of the one after it.
inline __m128i LoadWide(const ErrorEntry* entry) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry));
}
inline void StoreWideLow(ErrorEntry* entry, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(entry), v);
}
inline void StoreWideHigh(ErrorEntry* entry, __m128i v) {
  _mm_storeh_pd(reinterpret_cast<double*>(entry), _mm_castsi128_pd(v));
}

// The entry's six bytes alone.
inline __m128i LoadExact(const ErrorEntry* entry) {
  int32_t rg;
  std::memcpy(&rg, entry, sizeof rg);
  return _mm_insert_epi16(_mm_cvtsi32_si128(rg), entry->b, 2);
}
inline void StoreExactLow(ErrorEntry* entry, __m128i v) {
  const int32_t rg = _mm_cvtsi128_si32(v);
  std::memcpy(entry, &rg, sizeof rg);
  entry->b = static_cast<int16_t>(_mm_extract_epi16(v, 2));
}
inline void StoreExactHigh(ErrorEntry* entry, __m128i v) {
  StoreExactLow(entry, _mm_srli_si128(v, 8));
}

inline int32_t MeanOfFour(const uint8_t* upper, const uint8_t* lower) {
  return (int32_t{upper[0]} + upper[1] + lower[0] + lower[1]) >> 2;
}

// Eight pixels of each line as bytes (r, g, b of the first line, then of the
// second, each in the lower half) into the eight registers of `levels`:
// register t holds the first line's pixel t and the second line's pixel t.
inline void InterleaveLevels(__m128i r0, __m128i g0, __m128i b0, __m128i r1, __m128i g1,
                             __m128i b1, __m128i* levels) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i rg0 = _mm_unpacklo_epi8(r0, g0);
  const __m128i bz0 = _mm_unpacklo_epi8(b0, zero);
  const __m128i rg1 = _mm_unpacklo_epi8(r1, g1);
  const __m128i bz1 = _mm_unpacklo_epi8(b1, zero);
  const __m128i pixels0[2] = {_mm_unpacklo_epi16(rg0, bz0), _mm_unpackhi_epi16(rg0, bz0)};
  const __m128i pixels1[2] = {_mm_unpacklo_epi16(rg1, bz1), _mm_unpackhi_epi16(rg1, bz1)};
  for (int half = 0; half < 2; ++half) {
    const __m128i low = _mm_unpacklo_epi32(pixels0[half], pixels1[half]);
    const __m128i high = _mm_unpackhi_epi32(pixels0[half], pixels1[half]);
    levels[4 * half + 0] = _mm_unpacklo_epi8(low, zero);
    levels[4 * half + 1] = _mm_unpackhi_epi8(low, zero);
    levels[4 * half + 2] = _mm_unpacklo_epi8(high, zero);
    levels[4 * half + 3] = _mm_unpackhi_epi8(high, zero);
  }
}

// The source colours of two full-size lines.
struct FullPairSamples {
  ColorRows row0;
  ColorRows row1;

  // Pixel q0 of the first line and q1 of the second; a negative one gives 0.
  __m128i Pair(int32_t q0, int32_t q1) const {
    const auto at = [](const uint8_t* plane, int32_t q) -> int16_t {
      return q < 0 ? 0 : plane[q];
    };
    return _mm_setr_epi16(at(row0.red, q0), at(row0.green, q0), at(row0.blue, q0), 0,
                          at(row1.red, q1), at(row1.green, q1), at(row1.blue, q1), 0);
  }
  // Pixels q to q + 7 of the first line, q - 1 to q + 6 of the second.
  void Block(int32_t q, __m128i* levels) const {
    const auto load = [](const uint8_t* plane) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane));
    };
    InterleaveLevels(load(row0.red + q), load(row0.green + q), load(row0.blue + q),
                     load(row1.red + q - 1), load(row1.green + q - 1), load(row1.blue + q - 1),
                     levels);
  }
};

// Eight means of four (columns 2k, 2k + 1 of both rows) as bytes, lower half.
inline __m128i MeansOfFour(const uint8_t* upper, const uint8_t* lower) {
  const __m128i low_bytes = _mm_set1_epi16(0xFF);
  const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper));
  const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower));
  const __m128i sum =
      _mm_add_epi16(_mm_add_epi16(_mm_and_si128(u, low_bytes), _mm_srli_epi16(u, 8)),
                    _mm_add_epi16(_mm_and_si128(l, low_bytes), _mm_srli_epi16(l, 8)));
  return _mm_packus_epi16(_mm_srli_epi16(sum, 2), _mm_setzero_si128());
}

// The source colours of two half-size lines.
struct HalfPairSamples {
  ColorRows upper0, lower0, upper1, lower1;

  __m128i Pair(int32_t k0, int32_t k1) const {
    const auto mean = [](const uint8_t* upper, const uint8_t* lower, int32_t k) -> int16_t {
      return k < 0 ? 0 : static_cast<int16_t>(MeanOfFour(upper + 2 * k, lower + 2 * k));
    };
    return _mm_setr_epi16(mean(upper0.red, lower0.red, k0), mean(upper0.green, lower0.green, k0),
                          mean(upper0.blue, lower0.blue, k0), 0,
                          mean(upper1.red, lower1.red, k1), mean(upper1.green, lower1.green, k1),
                          mean(upper1.blue, lower1.blue, k1), 0);
  }
  void Block(int32_t k, __m128i* levels) const {
    const int32_t at0 = 2 * k;
    const int32_t at1 = 2 * (k - 1);
    InterleaveLevels(MeansOfFour(upper0.red + at0, lower0.red + at0),
                     MeansOfFour(upper0.green + at0, lower0.green + at0),
                     MeansOfFour(upper0.blue + at0, lower0.blue + at0),
                     MeansOfFour(upper1.red + at1, lower1.red + at1),
                     MeansOfFour(upper1.green + at1, lower1.green + at1),
                     MeansOfFour(upper1.blue + at1, lower1.blue + at1), levels);
  }
};

// Two lines, the second one pixel behind: step j takes pixel j of the first
// line (j < pixels), which reads first[j] and writes second[j], and pixel
// j - 1 of the second (j >= 1), which reads second[j - 1] (the first line's
// value of the step before, still in the carry) and writes first[j - 1].
template <bool kSourceError, class Samples>
void PairLines(const ColorReduction& reduction, const Samples& samples, int32_t pixels,
               ErrorEntry* first, ErrorEntry* second, uint8_t* indices0, uint8_t* indices1) {
  if (pixels <= 0) return;
  const StepConstants k = StepConstantsOf(reduction);
  PairCarry carry;
  StepCells cells;
  // A step at either end of the lines or past the blocks, one pixel at a time:
  // the half of a line without a pixel works on zeros and keeps nothing.
  const auto single_step = [&](int32_t j) {
    const bool has_first = j < pixels;
    const bool has_second = j >= 1;
    const __m128i from_first = !has_first        ? _mm_setzero_si128()
                               : j + 1 < pixels ? LoadWide(first + j)
                                                : LoadExact(first + j);
    const __m128i above = _mm_unpacklo_epi64(from_first, carry.below);
    const __m128i below = Step<kSourceError>(k, carry, above,
                                             samples.Pair(has_first ? j : -1, j - 1), cells);
    if (has_first) {
      indices0[j] = EntryOf(k, cells.low);
      if (j + 1 < pixels) {
        StoreWideLow(second + j, below);
      } else {
        StoreExactLow(second + j, below);
      }
    }
    if (has_second) {
      indices1[j - 1] = EntryOf(k, cells.high);
      // Eight bytes reach first[j], which this step has read already.
      if (j < pixels) {
        StoreWideHigh(first + j - 1, below);
      } else {
        StoreExactHigh(first + j - 1, below);
      }
    } else {
      // The second line starts with nothing carried.
      carry.right = _mm_move_epi64(carry.right);
      carry.below_right = _mm_move_epi64(carry.below_right);
    }
  };
  single_step(0);
  int32_t j = 1;
  // Blocks of eight steps whose samples lie inside the lines and whose wide
  // stores stay inside them: up to pixel pixels - 2 of the first line.
  __m128i levels[8];
  for (; j + 8 < pixels; j += 8) {
    samples.Block(j, levels);
    for (int32_t t = 0; t < 8; ++t) {
      const int32_t q = j + t;
      const __m128i above = _mm_unpacklo_epi64(LoadWide(first + q), carry.below);
      const __m128i below = Step<kSourceError>(k, carry, above, levels[t], cells);
      indices0[q] = EntryOf(k, cells.low);
      indices1[q - 1] = EntryOf(k, cells.high);
      StoreWideLow(second + q, below);
      StoreWideHigh(first + q - 1, below);
    }
  }
  for (; j <= pixels; ++j) single_step(j);
}

// One line, `zoom` pixels per source column, in the lower half.
template <bool kSourceError, class Column>
void SingleLine(const ColorReduction& reduction, const Column& column_levels, int32_t columns,
                int32_t zoom, const ErrorEntry* current, ErrorEntry* next, uint8_t* indices) {
  const int32_t pixels = columns * zoom;
  if (pixels <= 0) return;
  const StepConstants k = StepConstantsOf(reduction);
  PairCarry carry;
  StepCells cells;
  int32_t q = 0;
  for (int32_t column = 0; column < columns; ++column) {
    const __m128i levels = column_levels(column);
    for (int32_t repeat = 0; repeat < zoom; ++repeat, ++q) {
      const bool last = q + 1 == pixels;
      const __m128i above = last ? LoadExact(current + q) : LoadWide(current + q);
      const __m128i below = Step<kSourceError>(k, carry, above, levels, cells);
      indices[q] = EntryOf(k, cells.low);
      if (last) {
        StoreExactLow(next + q, below);
      } else {
        StoreWideLow(next + q, below);
      }
    }
  }
}

template <bool kSourceError>
void FullLine(const ColorReduction& reduction, const ColorRows& row, int32_t columns,
              int32_t zoom, const ErrorEntry* current, ErrorEntry* next, uint8_t* indices) {
  const auto levels = [&row](int32_t column) {
    return _mm_setr_epi16(row.red[column], row.green[column], row.blue[column], 0, 0, 0, 0, 0);
  };
  SingleLine<kSourceError>(reduction, levels, columns, zoom, current, next, indices);
}

template <bool kSourceError>
void HalfLine(const ColorReduction& reduction, const ColorRows& upper, const ColorRows& lower,
              int32_t pairs, const ErrorEntry* current, ErrorEntry* next, uint8_t* indices) {
  const auto levels = [&](int32_t k) {
    const int32_t at = 2 * k;
    return _mm_setr_epi16(static_cast<int16_t>(MeanOfFour(upper.red + at, lower.red + at)),
                          static_cast<int16_t>(MeanOfFour(upper.green + at, lower.green + at)),
                          static_cast<int16_t>(MeanOfFour(upper.blue + at, lower.blue + at)), 0,
                          0, 0, 0, 0);
  };
  SingleLine<kSourceError>(reduction, levels, pairs, 1, current, next, indices);
}

}  // namespace

void ColorLineSse2(const ColorReduction& reduction, const ColorRows& row, int32_t columns,
                   int32_t zoom, const ErrorEntry* current, ErrorEntry* next, uint8_t* indices) {
  if (reduction.error_limit < 0) {
    ColorLineFast(reduction, row, columns, zoom, current, next, indices);
  } else if (reduction.spread_source_error) {
    FullLine<true>(reduction, row, columns, zoom, current, next, indices);
  } else {
    FullLine<false>(reduction, row, columns, zoom, current, next, indices);
  }
}

void ColorHalfLineSse2(const ColorReduction& reduction, const ColorRows& upper,
                       const ColorRows& lower, int32_t pairs, const ErrorEntry* current,
                       ErrorEntry* next, uint8_t* indices) {
  if (reduction.error_limit < 0) {
    ColorHalfLineFast(reduction, upper, lower, pairs, current, next, indices);
  } else if (reduction.spread_source_error) {
    HalfLine<true>(reduction, upper, lower, pairs, current, next, indices);
  } else {
    HalfLine<false>(reduction, upper, lower, pairs, current, next, indices);
  }
}

void ColorLinePairSse2(const ColorReduction& reduction, const ColorRows& row0,
                       const ColorRows& row1, int32_t columns, ErrorEntry* first,
                       ErrorEntry* second, uint8_t* indices0, uint8_t* indices1) {
  const FullPairSamples samples{row0, row1};
  if (reduction.error_limit < 0) {
    ColorLinePairFast(reduction, row0, row1, columns, first, second, indices0, indices1);
  } else if (reduction.spread_source_error) {
    PairLines<true>(reduction, samples, columns, first, second, indices0, indices1);
  } else {
    PairLines<false>(reduction, samples, columns, first, second, indices0, indices1);
  }
}

void ColorHalfLinePairSse2(const ColorReduction& reduction, const ColorRows& upper0,
                           const ColorRows& lower0, const ColorRows& upper1,
                           const ColorRows& lower1, int32_t pairs, ErrorEntry* first,
                           ErrorEntry* second, uint8_t* indices0, uint8_t* indices1) {
  const HalfPairSamples samples{upper0, lower0, upper1, lower1};
  if (reduction.error_limit < 0) {
    ColorHalfLinePairFast(reduction, upper0, lower0, upper1, lower1, pairs, first, second,
                          indices0, indices1);
  } else if (reduction.spread_source_error) {
    PairLines<true>(reduction, samples, pairs, first, second, indices0, indices1);
  } else {
    PairLines<false>(reduction, samples, pairs, first, second, indices0, indices1);
  }
}

#endif
