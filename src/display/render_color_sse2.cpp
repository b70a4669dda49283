// The half-size colour line kernel with SSE2. One 128-bit register holds one
// pixel of each of two lines, the three guns as 16-bit lanes: lanes 0 to 2
// the first line's pixel q, lanes 4 to 6 the second line's pixel q - 1. Four
// lines run as two such registers, lines 2 and 3 two pixels behind lines 0
// and 1; a call's lines go four at a time, then two, the last odd one alone
// in the lower half. The palette entry and its
// colour come in one lookup of ColorReduction::entries. Entries are read
// and written eight bytes at a time where the two bytes past the entry are
// written again later by the same call; at the last pixel of a line exactly
// the entry's six bytes are read and written, so no entry past the line is
// touched.
//
// Every step is ReduceColorPixel's arithmetic on 16-bit lanes:
// - the carried value current[q] + 3 d(q-1) is _mm_add_epi16, which wraps as
//   CarriedError does;
// - |e| <= E on a lane is (e + E) <= 2E, both unsigned on 16 bits, that is
//   _mm_subs_epu16(e + E, 2E) == 0; a limit of 32768 or more (which every
//   value passes, -32768 included, as abs(-32768) <= E) is held as E = 0 and
//   2E = 65535, and so are lanes 3 and 7, which always pass; a negative
//   limit, which no value passes, goes to the reference;
// - the carried value / 8 is _mm_srai_epi16, the clamp _mm_max_epi16 and
//   _mm_min_epi16;
// - the cell number (r >> 4) x 256 + (g >> 4) x 16 + (b >> 4) is
//   _mm_srli_epi16 and _mm_madd_epi16, then a sum of two 32-bit lanes;
// - 3d and 2d are additions; no value of the shares passes 16 bits.
#include "display/render_kernels.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "common/block_mean.h"
#include "display/error_rows.h"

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
// movhps, which needs no alignment (nor does the intrinsic assume any).
inline void StoreWideHigh(ErrorEntry* entry, __m128i v) {
  _mm_storeh_pi(reinterpret_cast<__m64*>(entry), _mm_castsi128_ps(v));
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

// The source colours of up to four half-size lines.
struct HalfSamples {
  ColorRows upper[4];
  ColorRows lower[4];

  __m128i Two(int a, int32_t ka, int b, int32_t kb) const {
    const auto mean = [](const uint8_t* up, const uint8_t* low, int32_t k) -> int16_t {
      return k < 0 ? 0 : static_cast<int16_t>(MeanOf2x2At(up, low, k));
    };
    const ColorRows& ua = upper[a];
    const ColorRows& la = lower[a];
    const ColorRows& ub = upper[b];
    const ColorRows& lb = lower[b];
    return _mm_setr_epi16(mean(ua.red, la.red, ka), mean(ua.green, la.green, ka),
                          mean(ua.blue, la.blue, ka), 0, mean(ub.red, lb.red, kb),
                          mean(ub.green, lb.green, kb), mean(ub.blue, lb.blue, kb), 0);
  }
  void Block(int a, int32_t ka, int b, int32_t kb, __m128i* levels) const {
    const auto means = [](const uint8_t* up, const uint8_t* low, int32_t k) {
      return MeansOfFour(up + 2 * k, low + 2 * k);
    };
    const ColorRows& ua = upper[a];
    const ColorRows& la = lower[a];
    const ColorRows& ub = upper[b];
    const ColorRows& lb = lower[b];
    InterleaveLevels(means(ua.red, la.red, ka), means(ua.green, la.green, ka),
                     means(ua.blue, la.blue, ka), means(ub.red, lb.red, kb),
                     means(ub.green, lb.green, kb), means(ub.blue, lb.blue, kb), levels);
  }
};

// 2 x kPairs consecutive lines side by side, each one pixel behind the one
// above: step j takes pixel j - l of line l where that pixel exists. Even
// lines read `first` and write `second`, odd lines the other way round.
// Only line 0 reads a row; line l > 0 reads what line l - 1 wrote at the
// same pixel one step before, which the carry still holds: the lower half of
// a pair's `below` for its second line, the upper half for the first line of
// the next pair. Pair p holds lines 2p (lower half) and 2p + 1 (upper); with
// two pairs, two independent chains of steps are in flight at once.
//
// Eight-byte stores reach the first value of the entry after the pixel's:
// that entry is written again, whole, by the same line one step later, and
// no line reads it from the row before that (line 0 reads first[j] before
// line 1 stores to first[j - 1] in the same step).
template <int kPairs>
struct Cascade {
  static constexpr int kLines = 2 * kPairs;
  StepConstants k;
  int32_t pixels;
  ErrorEntry* first;
  ErrorEntry* second;
  uint8_t* const* indices;
  PairCarry carry[kPairs];
};

// What pair p reads at this step, from the last step's carry of pairs p - 1
// and p (so pairs step from the last to the first).
inline __m128i AboveOf(const PairCarry& previous_pair, const PairCarry& pair) {
  return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(previous_pair.below),
                                         _mm_castsi128_pd(pair.below), 1));
}

// A step at either end of the lines or past the blocks, one pixel at a time:
// the half of a line without a pixel works on zeros and keeps nothing, and
// a line not started yet keeps nothing carried.
template <bool kSourceError, int kPairs, class Samples>
void EdgeStep(Cascade<kPairs>& c, const Samples& samples, int32_t j) {
  ErrorEntry* const written[2] = {c.second, c.first};
  StepCells cells;
  for (int p = kPairs - 1; p >= 0; --p) {
    const int a = 2 * p;
    const int b = a + 1;
    const int32_t qa = j - a;
    const int32_t qb = j - b;
    const bool has_a = qa >= 0 && qa < c.pixels;
    const bool has_b = qb >= 0 && qb < c.pixels;
    __m128i above;
    if (p == 0) {
      __m128i from_first = _mm_setzero_si128();
      if (has_a) {
        from_first = qa + 1 < c.pixels ? LoadWide(c.first + qa) : LoadExact(c.first + qa);
      }
      above = _mm_unpacklo_epi64(from_first, c.carry[0].below);
    } else {
      above = AboveOf(c.carry[p - 1], c.carry[p]);
    }
    const __m128i below =
        Step<kSourceError>(c.k, c.carry[p], above,
                           samples.Two(a, has_a ? qa : -1, b, has_b ? qb : -1), cells);
    if (has_a) {
      c.indices[a][qa] = EntryOf(c.k, cells.low);
      if (qa + 1 < c.pixels) {
        StoreWideLow(written[a & 1] + qa, below);
      } else {
        StoreExactLow(written[a & 1] + qa, below);
      }
    }
    if (has_b) {
      c.indices[b][qb] = EntryOf(c.k, cells.high);
      if (qb + 1 < c.pixels) {
        StoreWideHigh(written[b & 1] + qb, below);
      } else {
        StoreExactHigh(written[b & 1] + qb, below);
      }
    }
    if (qa < 0) {
      c.carry[p].right = _mm_setzero_si128();
      c.carry[p].below_right = _mm_setzero_si128();
    } else if (qb < 0) {
      c.carry[p].right = _mm_move_epi64(c.carry[p].right);
      c.carry[p].below_right = _mm_move_epi64(c.carry[p].below_right);
    }
  }
}

// Steps j to j + 7, every line with its pixel and every load and store
// inside the lines. The carries, constants and line pointers are locals, so
// that the index stores (which may alias anything in memory) leave them in
// registers.
template <bool kSourceError, int kPairs, class Samples>
inline void BlockSteps(Cascade<kPairs>& c, const Samples& samples, int32_t j) {
  const StepConstants k = c.k;
  ErrorEntry* const first = c.first;
  ErrorEntry* const second = c.second;
  uint8_t* const out0 = c.indices[0];
  uint8_t* const out1 = c.indices[1];
  uint8_t* const out2 = c.indices[kPairs == 2 ? 2 : 0];
  uint8_t* const out3 = c.indices[kPairs == 2 ? 3 : 1];
  PairCarry pair0 = c.carry[0];
  PairCarry pair1 = c.carry[kPairs - 1];
  __m128i levels[kPairs][8];
  for (int p = 0; p < kPairs; ++p) {
    samples.Block(2 * p, j - 2 * p, 2 * p + 1, j - 2 * p - 1, levels[p]);
  }
  for (int32_t t = 0; t < 8; ++t) {
    const int32_t q = j + t;
    StepCells cells0;
    if constexpr (kPairs == 2) {
      StepCells cells1;
      const __m128i below1 =
          Step<kSourceError>(k, pair1, AboveOf(pair0, pair1), levels[1][t], cells1);
      out2[q - 2] = EntryOf(k, cells1.low);
      out3[q - 3] = EntryOf(k, cells1.high);
      StoreWideLow(second + (q - 2), below1);
      StoreWideHigh(first + (q - 3), below1);
    }
    const __m128i above0 = _mm_unpacklo_epi64(LoadWide(first + q), pair0.below);
    const __m128i below0 = Step<kSourceError>(k, pair0, above0, levels[0][t], cells0);
    out0[q] = EntryOf(k, cells0.low);
    out1[q - 1] = EntryOf(k, cells0.high);
    StoreWideLow(second + q, below0);
    StoreWideHigh(first + (q - 1), below0);
  }
  c.carry[0] = pair0;
  if constexpr (kPairs == 2) c.carry[1] = pair1;
}

template <bool kSourceError, int kPairs, class Samples>
void CascadeLines(const ColorReduction& reduction, const Samples& samples, int32_t pixels,
                  ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices) {
  if (pixels <= 0) return;
  constexpr int kLines = Cascade<kPairs>::kLines;
  Cascade<kPairs> c{StepConstantsOf(reduction), pixels, first, second, indices, {}};
  int32_t j = 0;
  for (; j < kLines - 1; ++j) EdgeStep<kSourceError>(c, samples, j);
  // Blocks of eight steps up to pixel pixels - 2 of line 0.
  for (; j + 8 < pixels; j += 8) BlockSteps<kSourceError>(c, samples, j);
  for (; j < pixels + kLines - 1; ++j) EdgeStep<kSourceError>(c, samples, j);
}

// One line in the lower half, `zoom` pixels per source column.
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
void HalfLine(const ColorReduction& reduction, const ColorRows& upper, const ColorRows& lower,
              int32_t pairs, const ErrorEntry* current, ErrorEntry* next, uint8_t* indices) {
  const auto levels = [&](int32_t k) {
    return _mm_setr_epi16(static_cast<int16_t>(MeanOf2x2At(upper.red, lower.red, k)),
                          static_cast<int16_t>(MeanOf2x2At(upper.green, lower.green, k)),
                          static_cast<int16_t>(MeanOf2x2At(upper.blue, lower.blue, k)), 0,
                          0, 0, 0, 0);
  };
  SingleLine<kSourceError>(reduction, levels, pairs, 1, current, next, indices);
}

template <bool kSourceError>
void ColorHalfLines(const ColorReduction& reduction, const ColorRows* upper,
                    const ColorRows* lower, int32_t count, int32_t pairs, ErrorEntry* first,
                    ErrorEntry* second, uint8_t* const* indices) {
  int32_t j = 0;
  for (; j + 3 < count; j += 4) {
    const HalfSamples samples{{upper[j], upper[j + 1], upper[j + 2], upper[j + 3]},
                              {lower[j], lower[j + 1], lower[j + 2], lower[j + 3]}};
    CascadeLines<kSourceError, 2>(reduction, samples, pairs, first, second, indices + j);
  }
  for (; j + 1 < count; j += 2) {
    const HalfSamples samples{{upper[j], upper[j + 1]}, {lower[j], lower[j + 1]}};
    CascadeLines<kSourceError, 1>(reduction, samples, pairs, first, second, indices + j);
  }
  for (; j < count; ++j) {
    const ErrorLine line = ErrorLineOfCall(j, first, second);
    HalfLine<kSourceError>(reduction, upper[j], lower[j], pairs, line.current, line.next,
                           indices[j]);
  }
}

}  // namespace

#endif

// A negative error limit, which no carried value passes, goes to the
// reference.
void ColorHalfLinesVector(const ColorReduction& reduction, const ColorRows* upper,
                          const ColorRows* lower, int32_t count, int32_t pairs,
                          ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices) {
#if defined(__x86_64__)
  if (reduction.error_limit >= 0) {
    if (reduction.spread_source_error) {
      ColorHalfLines<true>(reduction, upper, lower, count, pairs, first, second, indices);
    } else {
      ColorHalfLines<false>(reduction, upper, lower, count, pairs, first, second, indices);
    }
    return;
  }
#endif
  ColorHalfLinesReference(reduction, upper, lower, count, pairs, first, second, indices);
}
