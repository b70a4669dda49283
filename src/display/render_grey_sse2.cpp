// The vector grey kernels: up to 16 consecutive output lines, one in each
// 16-bit lane of two SSE2 registers (lanes 0 to 7 and 8 to 15; one register
// when eight lines or fewer come), line j in lane j.
//
// At step t lane j reduces pixel t - j of its line, so the lines run
// staggered, each one pixel behind the line above. What line j takes from
// line j - 1 at pixel q, the entry below that line j - 1 wrote one step
// before, is then still in a register, one lane down: no row entry between
// the first line and the last two is ever written or read. With d(t) the
// error of the step and below(t) = 3 d(t) + 2 d(t - 1) (lane j: the entry
// line j writes at its pixel t - j), the value carried to step t + 1 is
//
//   e(t + 1) = 3 d(t) + below(t) moved one lane up,
//
// lane 0 taking the first line's current row instead. A lane whose line has
// not started yet (t < j) reads the zero samples before its line and takes
// e = 0 from the lane below it, still waiting too, so its d stays 0: at its
// first pixel the line carries nothing from the left, as the line kernel
// starts.
//
// One step on 16-bit lanes, the same values as ReduceGreyPixel for every
// carried value: e wraps on 16 bits as CarriedError does (the shares 3d and
// 3d + 2d stay within +-1275, so only e itself can wrap); e >> 3 is within
// -4096..4095, so h = v + 8 + (e >> 3) fits, and clamping it to 8..263 is the
// clamped grey plus 8; the level (g + 8) * 241 >> 12 is the upper half of the
// unsigned product h x 3856 (3856 = 241 x 16); the error follows from the
// level by a multiplication and subtractions.
//
// The samples of eight steps come in as an 8 x 8 transposition of the
// lines' bytes, the levels go out the same way; the lanes read and write up
// to 15 pixels before and 24 past their line, in work rows padded for it.
// The entries the last two lines write, the only ones left in the rows
// afterwards, are taken from the registers at every step.
#include "display/render_kernels.h"

#include <algorithm>
#include <cstring>

#include "common/block_mean.h"
#include "common/screen_size.h"
#include "common/word_arith.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__x86_64__)

// Pixel q of a line's work row is at kPad + q.
constexpr int32_t kLanes = kRenderLinesMax;
constexpr int32_t kPad = kLanes;
constexpr int32_t kTail = kLanes + 16;
constexpr int32_t kWorkLength = kPad + kErrorRowLength + kTail;
static_assert(kLanes == 16, "two registers of eight 16-bit lanes");

// The full-size samples of line j, each source column `zoom` times, or the
// means of its 2 x 2 samples, at kPad + q of a work row, zero around them.
struct LineSamples {
  alignas(16) uint8_t rows[kLanes][kWorkLength];
  const uint8_t* lane[kLanes];  // the row each lane reads; lanes past the lines read line 0
};

void ClearPadding(uint8_t* row, int32_t pixels) {
  std::memset(row, 0, kPad);
  std::memset(row + kPad + pixels, 0, kTail);
}

void PrepareFullRows(LineSamples& samples, const uint8_t* const* rows, int32_t count,
                     int32_t columns, int32_t zoom) {
  const int32_t pixels = columns * zoom;
  for (int32_t j = 0; j < count; ++j) {
    if (j > 0 && rows[j] == rows[j - 1]) {  // a zoomed row drawn again
      samples.lane[j] = samples.lane[j - 1];
      continue;
    }
    uint8_t* row = samples.rows[j];
    ClearPadding(row, pixels);
    if (zoom == 1) {
      std::memcpy(row + kPad, rows[j], static_cast<std::size_t>(columns));
    } else {
      for (int32_t column = 0; column < columns; ++column) {
        std::memset(row + kPad + column * zoom, rows[j][column], static_cast<std::size_t>(zoom));
      }
    }
    samples.lane[j] = row;
  }
  for (int32_t j = count; j < kLanes; ++j) samples.lane[j] = samples.lane[0];
}

void PrepareHalfRows(LineSamples& samples, const uint8_t* const* upper,
                     const uint8_t* const* lower, int32_t count, int32_t pairs) {
  for (int32_t j = 0; j < count; ++j) {
    uint8_t* row = samples.rows[j];
    ClearPadding(row, pairs);
    const uint8_t* u = upper[j];
    const uint8_t* l = lower[j];
    for (int32_t k = 0; k < pairs; ++k) {
      row[kPad + k] = static_cast<uint8_t>(MeanOf2x2At(u, l, k));
    }
    samples.lane[j] = row;
  }
  for (int32_t j = count; j < kLanes; ++j) samples.lane[j] = samples.lane[0];
}

// The diffusion's work rows besides the samples.
struct DiffusionWork {
  alignas(16) uint8_t levels[kLanes][kWorkLength];
  alignas(16) int16_t above[kWorkLength];  // the first line's current row; 0 past its end
  alignas(16) int16_t last[2][kWorkLength];  // what the last line and the one before write
  alignas(16) int16_t below[8][kLanes];      // one block's entries below, step by step
  __m128i in[8][2];     // one block's samples plus 8, step by step (LoadSteps)
  __m128i level[8][2];  // one block's levels, step by step (StoreSteps)
};

// The value as it stands, to the compiler a new one: the additions around it
// are then made in the order written, the one that keeps the chain short.
inline __m128i Opaque(__m128i v) {
  __asm__("" : "+x"(v));
  return v;
}

// The errors are kept as d' = d + 8, 3d' and 2d', so that the level's grey
// (or the source's, -s1, also taken plus 8) minus 17 x level gives d'
// without a correction: the 8s all come together in the carried value,
// which takes C = -3 x 8 in lane 0 (besides the row's entry) and -8 x 8 in
// every other lane, and in the entries below written to the rows, 5 x 8 too
// much. A lane not yet started has d' = 8.
constexpr int16_t kOffset = 8;

// What the lanes carry from one step to the next, for lanes 8r to 8r + 7.
template <int kRegs>
struct LaneState {
  __m128i d3[kRegs];     // 3d' of the step
  __m128i d2[kRegs];     // 2d' of the step
  __m128i below[kRegs];  // 3d' of the step + 2d' of the one before
  __m128i next_shares;   // one register: what step t + 1 carries besides 3d' and 3d' one lane up
};

// The samples plus 8 of steps t0 to t0 + 7, step k, lanes 8r to 8r + 7 in
// in[k][r]: lane j reads pixels t0 - j to t0 - j + 7 of its line.
template <int kRegs>
inline void LoadSteps(const LineSamples& samples, int32_t t0, __m128i (&in)[8][2]) {
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < kRegs; ++r) {
    __m128i x[8];
    for (int i = 0; i < 8; ++i) {
      const int j = 8 * r + i;
      x[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples.lane[j] + kPad + t0 - j));
    }
    // Word k: lines 2i and 2i + 1 at step k.
    __m128i p[4];
    for (int i = 0; i < 4; ++i) p[i] = _mm_unpacklo_epi8(x[2 * i], x[2 * i + 1]);
    // Dword k: four lines at step k (low: steps 0 to 3, high: 4 to 7).
    const __m128i q0 = _mm_unpacklo_epi16(p[0], p[1]);
    const __m128i q1 = _mm_unpackhi_epi16(p[0], p[1]);
    const __m128i q2 = _mm_unpacklo_epi16(p[2], p[3]);
    const __m128i q3 = _mm_unpackhi_epi16(p[2], p[3]);
    // Qword: eight lines at one step, two steps a register.
    const __m128i s01 = _mm_unpacklo_epi32(q0, q2);
    const __m128i s23 = _mm_unpackhi_epi32(q0, q2);
    const __m128i s45 = _mm_unpacklo_epi32(q1, q3);
    const __m128i s67 = _mm_unpackhi_epi32(q1, q3);
    const __m128i eight = _mm_set1_epi16(kOffset);
    in[0][r] = _mm_add_epi16(_mm_unpacklo_epi8(s01, zero), eight);
    in[1][r] = _mm_add_epi16(_mm_unpackhi_epi8(s01, zero), eight);
    in[2][r] = _mm_add_epi16(_mm_unpacklo_epi8(s23, zero), eight);
    in[3][r] = _mm_add_epi16(_mm_unpackhi_epi8(s23, zero), eight);
    in[4][r] = _mm_add_epi16(_mm_unpacklo_epi8(s45, zero), eight);
    in[5][r] = _mm_add_epi16(_mm_unpackhi_epi8(s45, zero), eight);
    in[6][r] = _mm_add_epi16(_mm_unpacklo_epi8(s67, zero), eight);
    in[7][r] = _mm_add_epi16(_mm_unpackhi_epi8(s67, zero), eight);
  }
}

// Line j's eight bytes of `out` (8 steps of one register, lines 8r to 8r +
// 7) at pixels t0 - j to t0 - j + 7 of its levels row.
inline void StoreLevelBytes(DiffusionWork& work, int32_t t0, int r, const __m128i (&a)[4]) {
  const __m128i b0 = _mm_unpacklo_epi16(a[0], a[1]);  // steps 0 to 3 of lines 0 to 3
  const __m128i b1 = _mm_unpackhi_epi16(a[0], a[1]);  // of lines 4 to 7
  const __m128i c0 = _mm_unpacklo_epi16(a[2], a[3]);  // steps 4 to 7
  const __m128i c1 = _mm_unpackhi_epi16(a[2], a[3]);
  const __m128i lines[4] = {_mm_unpacklo_epi32(b0, c0), _mm_unpackhi_epi32(b0, c0),
                            _mm_unpacklo_epi32(b1, c1), _mm_unpackhi_epi32(b1, c1)};
  for (int i = 0; i < 4; ++i) {
    const int j = 8 * r + 2 * i;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(work.levels[j] + kPad + t0 - j), lines[i]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(work.levels[j + 1] + kPad + t0 - j - 1),
                     _mm_unpackhi_epi64(lines[i], lines[i]));
  }
}

// The levels of steps t0 to t0 + 7 (level[k][r]) into the lines' levels rows.
template <int kRegs>
inline void StoreSteps(DiffusionWork& work, int32_t t0, const __m128i (&level)[8][2]) {
  __m128i bytes[8];
  for (int k = 0; k < 8; ++k) {
    bytes[k] = _mm_packus_epi16(level[k][0], level[k][kRegs - 1]);
  }
  // Word j: steps 2i and 2i + 1 of line j (low: lines 0 to 7, high: 8 to 15).
  __m128i low[4];
  for (int i = 0; i < 4; ++i) low[i] = _mm_unpacklo_epi8(bytes[2 * i], bytes[2 * i + 1]);
  StoreLevelBytes(work, t0, 0, low);
  if (kRegs == 2) {
    __m128i high[4];
    for (int i = 0; i < 4; ++i) high[i] = _mm_unpackhi_epi8(bytes[2 * i], bytes[2 * i + 1]);
    StoreLevelBytes(work, t0, 1, high);
  }
}

// The clamped grey plus 8 of a carried value e and a source v + 8, the
// level of that grey, and the grey plus 8 used for d' (-s0: the clamped one,
// -s1: the source's).
inline __m128i ClampedGrey(__m128i e, __m128i v8) {
  return _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(_mm_srai_epi16(e, 3), v8),
                                     _mm_set1_epi16(8)),
                       _mm_set1_epi16(263));
}

inline __m128i LevelOf(__m128i h) { return _mm_mulhi_epu16(h, _mm_set1_epi16(3856)); }

// The carried value's term C + the row's entry in lane 0.
inline __m128i FirstLaneShares(int16_t from_row) {
  return _mm_add_epi16(_mm_setr_epi16(-3 * kOffset, -8 * kOffset, -8 * kOffset, -8 * kOffset,
                                      -8 * kOffset, -8 * kOffset, -8 * kOffset, -8 * kOffset),
                       _mm_cvtsi32_si128(static_cast<uint16_t>(from_row)));
}

// One register: the carried values come from 3d' of the step before through
// the shortest chain, e = (3d' + shares) + 3d' one lane up, the shares (2d'
// of two steps back one lane up, C and the row's entry) made a step ahead;
// 3d' and 2d' each by one multiplication of the level. Eight lines or fewer
// are one chain of steps, so the chain's length is what counts.
template <bool kSourceError>
inline void ShortChainStep(DiffusionWork& work, int k, int32_t t, LaneState<1>& state,
                           __m128i k51, __m128i k34) {
  const __m128i e = _mm_add_epi16(Opaque(_mm_add_epi16(state.d3[0], state.next_shares)),
                                  _mm_slli_si128(state.d3[0], 2));
  state.next_shares = Opaque(
      _mm_add_epi16(_mm_slli_si128(state.d2[0], 2), FirstLaneShares(work.above[t + 1])));
  const __m128i v8 = _mm_load_si128(&work.in[k][0]);
  const __m128i h = ClampedGrey(e, v8);
  const __m128i level = LevelOf(h);
  const __m128i base = kSourceError ? v8 : h;
  const __m128i base2 = _mm_add_epi16(base, base);
  const __m128i d3 =
      _mm_sub_epi16(Opaque(_mm_add_epi16(base2, base)), _mm_mullo_epi16(level, k51));
  const __m128i d2 = _mm_sub_epi16(base2, _mm_mullo_epi16(level, k34));
  _mm_store_si128(&work.level[k][0], level);
  _mm_store_si128(reinterpret_cast<__m128i*>(work.below[k]), _mm_add_epi16(d3, state.d2[0]));
  state.d3[0] = d3;
  state.d2[0] = d2;
}

// Two registers: fewer instructions a step, as sixteen lines give more work
// than one chain. e = (3d' + C + the row's entry) + the entries below one
// lane up (lane 8 from lane 7); d' from one multiplication, 2d' and 3d' by
// additions.
template <bool kSourceError>
inline void WideStep(DiffusionWork& work, int k, int32_t t, LaneState<2>& state) {
  __m128i e[2];
  e[0] = _mm_add_epi16(Opaque(_mm_add_epi16(state.d3[0], FirstLaneShares(work.above[t]))),
                       _mm_slli_si128(state.below[0], 2));
  e[1] = _mm_add_epi16(Opaque(_mm_add_epi16(state.d3[1], _mm_set1_epi16(-8 * kOffset))),
                       _mm_or_si128(_mm_slli_si128(state.below[1], 2),
                                    _mm_srli_si128(state.below[0], 14)));
  for (int r = 0; r < 2; ++r) {
    const __m128i v8 = _mm_load_si128(&work.in[k][r]);
    const __m128i h = ClampedGrey(e[r], v8);
    const __m128i level = LevelOf(h);
    const __m128i d1 =
        _mm_sub_epi16(kSourceError ? v8 : h, _mm_mullo_epi16(level, _mm_set1_epi16(17)));
    const __m128i d2 = _mm_add_epi16(d1, d1);
    const __m128i d3 = _mm_add_epi16(d2, d1);
    state.below[r] = _mm_add_epi16(d3, state.d2[r]);
    state.d3[r] = d3;
    state.d2[r] = d2;
    _mm_store_si128(&work.level[k][r], level);
    _mm_store_si128(reinterpret_cast<__m128i*>(work.below[k] + 8 * r), state.below[r]);
  }
}

// Eight steps from t0.
template <int kRegs, bool kSourceError>
inline void DiffuseBlock(const LineSamples& samples, DiffusionWork& work, int32_t t0,
                         LaneState<kRegs>& state) {
  __m128i k51 = _mm_set1_epi16(51);
  __m128i k34 = _mm_set1_epi16(34);
  // One multiplication each, not the compiler's shifts and additions: they
  // make the chain longer.
  __asm__("" : "+x"(k51), "+x"(k34));
  LoadSteps<kRegs>(samples, t0, work.in);
  for (int k = 0; k < 8; ++k) {
    if constexpr (kRegs == 1) {
      ShortChainStep<kSourceError>(work, k, t0 + k, state, k51, k34);
    } else {
      WideStep<kSourceError>(work, k, t0 + k, state);
    }
  }
  StoreSteps<kRegs>(work, t0, work.level);
}

// The entries below of the last line and of the one before, block by block.
inline void KeepLastEntries(DiffusionWork& work, int32_t t0, int32_t count) {
  for (int k = 0; k < 8; ++k) {
    const int32_t t = t0 + k;
    work.last[0][kPad + t - (count - 1)] = work.below[k][count - 1];
    if (count >= 2) work.last[1][kPad + t - (count - 2)] = work.below[k][count - 2];
  }
}

template <int kRegs, bool kSourceError>
void DiffuseLines(const LineSamples& samples, DiffusionWork& work, int32_t count,
                  int32_t pixels) {
  // Before step 0 every lane is as if not started: d' = 8.
  LaneState<kRegs> state;
  for (int r = 0; r < kRegs; ++r) {
    state.d3[r] = _mm_set1_epi16(3 * kOffset);
    state.d2[r] = _mm_set1_epi16(2 * kOffset);
    state.below[r] = _mm_set1_epi16(5 * kOffset);
  }
  // The shares of step 0: 2d' one lane up, C and the row's first entry.
  state.next_shares = _mm_add_epi16(
      _mm_setr_epi16(-3 * kOffset, -6 * kOffset, -6 * kOffset, -6 * kOffset, -6 * kOffset,
                     -6 * kOffset, -6 * kOffset, -6 * kOffset),
      _mm_cvtsi32_si128(static_cast<uint16_t>(work.above[0])));
  // Step t of lane j is pixel t - j: the last line ends at step pixels + count - 2.
  const int32_t steps = pixels + count - 1;
  for (int32_t t0 = 0; t0 < steps; t0 += 8) {
    DiffuseBlock<kRegs, kSourceError>(samples, work, t0, state);
    KeepLastEntries(work, t0, count);
  }
}

void Diffuse(bool spread_source_error, const LineSamples& samples, int32_t count, int32_t pixels,
             ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices) {
  DiffusionWork work;
  for (int32_t q = 0; q < pixels; ++q) work.above[q] = first[q].r;
  std::fill(work.above + pixels, work.above + kWorkLength, int16_t{0});
  if (count <= 8) {
    if (spread_source_error) {
      DiffuseLines<1, true>(samples, work, count, pixels);
    } else {
      DiffuseLines<1, false>(samples, work, count, pixels);
    }
  } else if (spread_source_error) {
    DiffuseLines<2, true>(samples, work, count, pixels);
  } else {
    DiffuseLines<2, false>(samples, work, count, pixels);
  }
  for (int32_t j = 0; j < count; ++j) {
    std::memcpy(indices[j], work.levels[j] + kPad, static_cast<std::size_t>(pixels));
  }
  // Line j writes `second` when j is even, `first` when odd.
  ErrorEntry* last_next = (count - 1) % 2 == 0 ? second : first;
  for (int32_t q = 0; q < pixels; ++q) {
    last_next[q].r = Wrap16(work.last[0][kPad + q] - 5 * kOffset);
  }
  if (count >= 2) {
    ErrorEntry* before_next = last_next == second ? first : second;
    for (int32_t q = 0; q < pixels; ++q) {
      before_next[q].r = Wrap16(work.last[1][kPad + q] - 5 * kOffset);
    }
  }
}

#endif

}  // namespace

void GreyLinesVector(bool spread_source_error, const uint8_t* const* rows, int32_t count,
                     int32_t columns, int32_t zoom, ErrorEntry* first, ErrorEntry* second,
                     uint8_t* const* indices) {
  if (count <= 0) return;
#if defined(__x86_64__)
  if (columns <= 0) return;
  LineSamples samples;
  PrepareFullRows(samples, rows, count, columns, zoom);
  Diffuse(spread_source_error, samples, count, columns * zoom, first, second, indices);
#else
  GreyLinesReference(spread_source_error, rows, count, columns, zoom, first, second, indices);
#endif
}

void GreyHalfLinesVector(bool spread_source_error, const uint8_t* const* upper,
                         const uint8_t* const* lower, int32_t count, int32_t pairs,
                         ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices) {
  if (count <= 0) return;
#if defined(__x86_64__)
  if (pairs <= 0) return;
  LineSamples samples;
  PrepareHalfRows(samples, upper, lower, count, pairs);
  Diffuse(spread_source_error, samples, count, pairs, first, second, indices);
#else
  GreyHalfLinesReference(spread_source_error, upper, lower, count, pairs, first, second,
                         indices);
#endif
}
