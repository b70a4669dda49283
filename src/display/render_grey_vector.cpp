// The grey line kernels on vectors, full size and half size, written once
// for every instruction set and offered per set to the driver's choice
// (GreyLinesVectorBodies): 16 lines at once, in one vector at 256 bits and
// in two of eight lanes at 128, eight or fewer in one of 128 bits. One
// line per 16-bit lane: at step t lane l reduces pixel t - l of its line, so
// each line runs one pixel behind the line above, and what lane l reads
// from the row at pixel q, the entry below that line l - 1 wrote there one
// step before, is still in a register, one lane down. Only lane 0 reads its
// row; only the last two lines' entries below stay in the rows, so only
// theirs are written back.
//
// Every step is ReduceGreyPixel's arithmetic on 16-bit lanes:
// - the carried value from above + 3 d(q - 1) is a wrapping addition, as
//   CarriedError's (the shares 3d and 3d + 2d stay within +-1275, so only
//   the carried value itself can wrap);
// - the carried value / 8 is an arithmetic shift, within -4096..4095, so
//   h = v + 8 + that fits, and clamping h to 8..263 gives the clamped grey
//   plus 8;
// - the level (g + 8) / 17 is the upper half of the unsigned product
//   h x 3856 (3856 = 241 x 16, and (g + 8) x 241 >> 12 is (g + 8) / 17 for
//   every grey);
// - d is the grey (-s0: the clamped one, -s1: the source's) minus 17 x the
//   level, 3d and 2d additions.
//
// A lane's samples come in skewed: step t of the work rows holds pixel t - l
// of line l in lane l, zero outside the line. A lane whose line has not
// begun reads zeros and takes zero from the lane below, still waiting too,
// so its d stays 0 and its line carries nothing to its first pixel.
#include "display/render_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/block_mean.h"
#include "common/screen_size.h"
#include "common/target_table.h"
#include "display/error_rows.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "display/render_grey_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "display/lane_moves-inl.h"

#ifndef MIRUKA_DISPLAY_RENDER_GREY_VECTOR_ONCE
#define MIRUKA_DISPLAY_RENDER_GREY_VECTOR_ONCE

namespace miruka_display {

// The most lanes a vector body uses, and the steps of one call (a whole
// number of 16-step blocks).
inline constexpr int32_t kGreyLanes = 16;
inline constexpr int32_t kGreySteps = (kErrorRowLength + kGreyLanes - 1 + 15) / 16 * 16;

// Pixel q of a line's row is at kGreyPad + q; a block of 16 steps reads and
// writes up to 15 pixels before a line and 31 past it.
inline constexpr int32_t kGreyPad = 16;
inline constexpr int32_t kGreyRowLength = kGreyPad + kErrorRowLength + 32;

// One call's work rows: each line's samples and levels, zero around the
// samples; the skewed samples and levels, step by step; the first line's
// current row where the slide of each step takes it; the entries below of
// every lane, step by step.
struct GreyWork {
  alignas(64) uint8_t line_samples[kGreyLanes + 1][kGreyRowLength];  // the last: zeros
  alignas(64) uint8_t line_levels[kGreyLanes][kGreyRowLength];
  alignas(64) uint8_t samples[kGreySteps][kGreyLanes];
  alignas(64) uint8_t levels[kGreySteps][kGreyLanes];
  alignas(64) int16_t below[kGreySteps][kGreyLanes];
  alignas(64) int16_t above[kGreySteps + kGreyLanes];
  const uint8_t* lane[kGreyLanes];  // the samples row of each lane
};

// The samples of full-size line l: each of its `columns` source columns
// `zoom` times.
struct FullGreySource {
  const uint8_t* const* rows;
  int32_t zoom;
  void Samples(int32_t l, int32_t pixels, uint8_t* out) const {
    if (zoom == 1) {
      std::memcpy(out, rows[l], static_cast<std::size_t>(pixels));
      return;
    }
    const int32_t columns = pixels / zoom;
    for (int32_t column = 0; column < columns; ++column) {
      std::memset(out + column * zoom, rows[l][column], static_cast<std::size_t>(zoom));
    }
  }
};

// The samples of half-size line l: the means of its 2 x 2 samples.
struct HalfGreySource {
  const uint8_t* const* upper;
  const uint8_t* const* lower;
  void Samples(int32_t l, int32_t pixels, uint8_t* out) const {
    const uint8_t* const u = upper[l];  // locals: the stores may alias the pointers
    const uint8_t* const w = lower[l];
    for (int32_t k = 0; k < pixels; ++k) out[k] = static_cast<uint8_t>(MeanOf2x2At(u, w, k));
  }
};

// Each line's samples in its row, zero around them, the lanes without a
// line on the zero row; lane 0's row, current[q] at above[q + above_lane].
template <class Source>
void PrepareGreyWork(GreyWork& work, const Source& source, int32_t lines, int32_t above_lane,
                     int32_t pixels, const ErrorEntry* current) {
  const std::size_t tail = static_cast<std::size_t>(kGreyRowLength - kGreyPad - pixels);
  for (int32_t l = 0; l < lines; ++l) {
    uint8_t* row = work.line_samples[l];
    std::memset(row, 0, kGreyPad);
    source.Samples(l, pixels, row + kGreyPad);
    std::memset(row + kGreyPad + pixels, 0, tail);
    work.lane[l] = row;
  }
  std::memset(work.line_samples[kGreyLanes], 0, kGreyRowLength);
  for (int32_t l = lines; l < kGreyLanes; ++l) work.lane[l] = work.line_samples[kGreyLanes];
  std::fill(work.above, work.above + kGreySteps + kGreyLanes, int16_t{0});
  for (int32_t q = 0; q < pixels; ++q) work.above[q + above_lane] = current[q].r;
}

// The lines' levels into their indices; the last two lines' entries below
// into their rows.
inline void FinishGreyWork(const GreyWork& work, int32_t lines, int32_t pixels, int32_t line0,
                           ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices) {
  for (int32_t l = 0; l < lines; ++l) {
    std::memcpy(indices[l], work.line_levels[l] + kGreyPad, static_cast<std::size_t>(pixels));
  }
  for (int32_t back = 0; back < 2 && back < lines; ++back) {
    const int32_t l = lines - 1 - back;
    ErrorEntry* next = ErrorLineOfCall(line0 + l, first, second).next;
    for (int32_t q = 0; q < pixels; ++q) next[q].r = work.below[q + l][l];
  }
}

}  // namespace miruka_display

#endif  // MIRUKA_DISPLAY_RENDER_GREY_VECTOR_ONCE

HWY_BEFORE_NAMESPACE();
namespace miruka_display {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DGrey = hn::CappedTag<int16_t, kGreyLanes>;

// Where SlideUpOne takes lane 0's value from.
constexpr int32_t kGreyAboveLane = hn::MaxLanes(DGrey()) == 1 ? 0 : 7;

// Steps t0 to t0 + 15 of every lane, lane l at pixels t0 - l on of its row:
// from the lines' rows into the skewed rows, or (`back`) the other way.
HWY_INLINE void SkewBlock(const uint8_t* const* rows, uint8_t (*steps)[kGreyLanes], int32_t t0,
                          uint8_t* const* rows_out, bool back) {
  const uint8_t* in[16];
  uint8_t* out[16];
  for (int32_t i = 0; i < 16; ++i) {
    if (back) {
      in[i] = steps[t0 + i];
      out[i] = rows_out[i] + kGreyPad + t0 - i;
    } else {
      in[i] = rows[i] + kGreyPad + t0 - i;
      out[i] = steps[t0 + i];
    }
  }
#if HWY_TARGET == HWY_SCALAR
  for (int32_t k = 0; k < 16; ++k) {
    for (int32_t i = 0; i < 16; ++i) out[k][i] = in[i][k];
  }
#else
  TransposeBytes16(in, out);
#endif
}

// Every step of one call of up to kVectors x Lanes(d) lines, lane i of
// vector r the line r x Lanes(d) + i: vector r takes from above what the
// last lane of vector r - 1 wrote, vector 0 the first line's current row.
template <int kVectors, bool kSourceError, class D>
void DiffuseGreySteps(D d, GreyWork& work, int32_t steps) {
  const hn::RebindToUnsigned<D> du;
  const hn::Rebind<uint8_t, D> d8;
  using V = hn::Vec<D>;
  const size_t n = hn::Lanes(d);
  const V low = hn::Set(d, 8);
  const V high = hn::Set(d, 263);
  const V eight = hn::Set(d, 8);
  const V seventeen = hn::Set(d, 17);
  const auto to_level = hn::Set(du, 3856);
  V lane[kVectors];
  V right[kVectors];        // 3d of the step before
  V below_right[kVectors];  // 2d of the step before
  V below[kVectors];        // the entry below of the step before
  for (int r = 0; r < kVectors; ++r) {
    lane[r] = hn::Iota(d, static_cast<int16_t>(r * static_cast<int>(n)));
    right[r] = below_right[r] = below[r] = hn::Zero(d);
  }
  for (int32_t t = 0; t < steps; ++t) {
    V from_above[kVectors];
    from_above[0] = SlideUpOne(d, below[0], hn::LoadU(d, work.above + t));
    for (int r = 1; r < kVectors; ++r) from_above[r] = SlideUpOne(d, below[r], below[r - 1]);
    const V step = hn::Set(d, static_cast<int16_t>(t));
    for (int r = 0; r < kVectors; ++r) {
      // A lane at its line's first pixel carries nothing from the left.
      const auto starts = hn::Eq(lane[r], step);
      const V carried = hn::Add(from_above[r], hn::IfThenZeroElse(starts, right[r]));
      const V v = hn::PromoteTo(d, hn::Load(d8, work.samples[t] + r * n));
      const V h =
          hn::Min(hn::Max(hn::Add(hn::ShiftRight<3>(carried), hn::Add(v, eight)), low), high);
      const V level = hn::BitCast(d, hn::MulHigh(hn::BitCast(du, h), to_level));
      // The grey itself while the product is under way.
      const V grey = hn::Sub(h, eight);
      const V diff = hn::Sub(kSourceError ? v : grey, hn::Mul(level, seventeen));
      const V twice = hn::Add(diff, diff);
      right[r] = hn::Add(twice, diff);
      below[r] = hn::Add(hn::IfThenZeroElse(starts, below_right[r]), right[r]);
      below_right[r] = twice;
      hn::Store(hn::DemoteTo(d8, level), d8, work.levels[t] + r * n);
      hn::Store(below[r], d, work.below[t] + r * n);
    }
  }
}

template <int kVectors, class D, class Source>
void DiffuseGreyLines(D d, bool spread_source_error, const Source& source, int32_t lines,
                      int32_t pixels, int32_t line0, ErrorEntry* first, ErrorEntry* second,
                      uint8_t* const* indices, GreyWork& work) {
  const int32_t lanes = kVectors * static_cast<int32_t>(hn::Lanes(d));
  PrepareGreyWork(work, source, lines, kGreyAboveLane, pixels,
                  ErrorLineOfCall(line0, first, second).current);
  const int32_t steps = pixels + lanes - 1;
  uint8_t* level_rows[kGreyLanes];
  for (int32_t l = 0; l < kGreyLanes; ++l) level_rows[l] = work.line_levels[l];
  for (int32_t t0 = 0; t0 < steps; t0 += 16) {
    SkewBlock(work.lane, work.samples, t0, nullptr, false);
  }
  if (spread_source_error) {
    DiffuseGreySteps<kVectors, true>(d, work, steps);
  } else {
    DiffuseGreySteps<kVectors, false>(d, work, steps);
  }
  for (int32_t t0 = 0; t0 < steps; t0 += 16) {
    SkewBlock(nullptr, work.levels, t0, level_rows, true);
  }
  FinishGreyWork(work, lines, pixels, line0, first, second, indices);
}

struct FullGreyFrom : FullGreySource {
  FullGreyFrom From(int32_t j) const { return {{rows + j, zoom}}; }
};
struct HalfGreyFrom : HalfGreySource {
  HalfGreyFrom From(int32_t j) const { return {{upper + j, lower + j}}; }
};

template <class Source>
void GreyLinesOf(bool spread_source_error, const Source& source, int32_t count, int32_t pixels,
                 ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices) {
  if (pixels <= 0) return;
  // At 128 bits two vectors of eight lanes, at 256 bits one of sixteen.
  constexpr int kVectors = hn::MaxLanes(DGrey()) == 8 ? 2 : 1;
  const int32_t lanes = kVectors * static_cast<int32_t>(hn::Lanes(DGrey()));
  GreyWork work;
  for (int32_t j = 0; j < count; j += lanes) {
    const int32_t lines = std::min(lanes, count - j);
    // Eight lines or fewer run on one vector of 128 bits, where more lanes
    // would stay idle.
    if constexpr (hn::MaxLanes(DGrey()) >= 8) {
      if (lines <= 8) {
        DiffuseGreyLines<1>(hn::CappedTag<int16_t, 8>(), spread_source_error, source.From(j),
                            lines, pixels, j, first, second, indices + j, work);
        continue;
      }
    }
    DiffuseGreyLines<kVectors>(DGrey(), spread_source_error, source.From(j), lines, pixels, j,
                               first, second, indices + j, work);
  }
}

void GreyLines(bool spread_source_error, const uint8_t* const* rows, int32_t count,
               int32_t columns, int32_t zoom, ErrorEntry* first, ErrorEntry* second,
               uint8_t* const* indices) {
  GreyLinesOf(spread_source_error, FullGreyFrom{{rows, zoom}}, count, columns * zoom, first,
              second, indices);
}

void GreyHalfLines(bool spread_source_error, const uint8_t* const* upper,
                   const uint8_t* const* lower, int32_t count, int32_t pairs, ErrorEntry* first,
                   ErrorEntry* second, uint8_t* const* indices) {
  GreyLinesOf(spread_source_error, HalfGreyFrom{{upper, lower}}, count, pairs, first, second,
              indices);
}

}  // namespace HWY_NAMESPACE
}  // namespace miruka_display
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "common/target_rows.h"

namespace miruka_display {
namespace {

#define GREY_LINE_BODIES(N) N::GreyLines, N::GreyHalfLines
constexpr GreyLinesOfTarget kGreyBodies[] = {MIRUKA_TARGET_ROWS(GREY_LINE_BODIES)};

}  // namespace
}  // namespace miruka_display

std::span<const GreyLinesOfTarget> GreyLinesVectorBodies() {
  return RowsBeforeEnd(miruka_display::kGreyBodies);
}
#endif  // HWY_ONCE
