// The colour line kernels on vectors, written once for every instruction set
// and dispatched to the widest the processor runs (at most 16 lanes, which
// is 256 bits). Up to one line per 16-bit lane: at step t lane l reduces
// pixel t - l of its line, so each line runs one pixel behind the line
// above, and what lane l reads from the row at pixel q, the entry below
// that line l - 1 wrote there one step before, is still in a register, one
// lane down. Only lane 0 reads its row; only the last two lines' entries
// below stay in the rows, so only theirs are written back.
//
// Every step is ReduceColorPixel's arithmetic on 16-bit lanes:
// - the carried value from above + 3 d(q - 1) is a wrapping addition, as
//   CarriedError's;
// - |e| <= E is (e + E) <= 2E, both unsigned on 16 bits, that is a
//   saturating subtraction of 2E giving zero; a limit of 32768 or more
//   (every value passes, -32768 included) is held as E = 0 and 2E = 65535;
//   a negative limit passes nothing;
// - the carried value / 8 is an arithmetic shift, the clamp a minimum and a
//   maximum; the cell number follows ColorTableIndex;
// - the palette entry and its colour come from one lookup of
//   ColorReduction::entries per lane;
// - 3d and 2d are additions; no share passes 16 bits.
//
// A lane's samples come in skewed: step t of the work rows holds pixel t - l
// of line l in lane l, zero outside the line, so that a step reads one
// vector per gun. A lane whose line has not begun carries nothing to its
// first pixel.
#include "display/render_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/block_mean.h"
#include "common/screen_size.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "display/render_color_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef MIRUKA_DISPLAY_RENDER_COLOR_VECTOR_ONCE
#define MIRUKA_DISPLAY_RENDER_COLOR_VECTOR_ONCE

namespace miruka_display {

// The most lanes a vector body uses, and the steps of one call.
inline constexpr int32_t kColorLanes = 16;
inline constexpr int32_t kColorSteps = kErrorRowLength + kColorLanes;

// The source colour of pixel q of line l, whatever the line's shape.
struct FullSource {
  const ColorRows* rows;
  int32_t zoom;
  void Levels(int32_t l, int32_t pixels, uint8_t* red, uint8_t* green, uint8_t* blue,
              int32_t stride) const {
    const ColorRows& row = rows[l];
    for (int32_t q = 0; q < pixels; ++q) {
      const int32_t column = q / zoom;
      red[q * stride] = row.red[column];
      green[q * stride] = row.green[column];
      blue[q * stride] = row.blue[column];
    }
  }
};

struct HalfSource {
  const ColorRows* upper;
  const ColorRows* lower;
  void Levels(int32_t l, int32_t pixels, uint8_t* red, uint8_t* green, uint8_t* blue,
              int32_t stride) const {
    const ColorRows& u = upper[l];
    const ColorRows& w = lower[l];
    for (int32_t k = 0; k < pixels; ++k) {
      red[k * stride] = static_cast<uint8_t>(MeanOf2x2At(u.red, w.red, k));
      green[k * stride] = static_cast<uint8_t>(MeanOf2x2At(u.green, w.green, k));
      blue[k * stride] = static_cast<uint8_t>(MeanOf2x2At(u.blue, w.blue, k));
    }
  }
};

// One call's work rows: the skewed samples and palette entries, step by
// step, and the entries below the last two lines leave.
struct ColorWork {
  alignas(64) uint8_t red[kColorSteps][kColorLanes];
  alignas(64) uint8_t green[kColorSteps][kColorLanes];
  alignas(64) uint8_t blue[kColorSteps][kColorLanes];
  alignas(64) uint8_t entries[kColorSteps][kColorLanes];
  alignas(64) int16_t above[3][kColorSteps + kColorLanes];  // lane 0's row, r g b, padded
  ErrorEntry last[2][kErrorRowLength];  // what the last line and the one before write
};

// The skewed samples of `lines` lines (zero outside each line and in the
// lanes without a line) and lane 0's row.
template <class Source>
void PrepareWork(ColorWork& work, const Source& source, int32_t lines, int32_t lanes,
                 int32_t above_lane, int32_t pixels, const ErrorEntry* first) {
  const int32_t steps = pixels + lanes - 1;
  for (int32_t l = 0; l < lanes; ++l) {
    const int32_t begin = l < lines ? l : steps;
    const int32_t end = l < lines ? l + pixels : steps;
    for (int32_t t = 0; t < begin && t < steps; ++t) {
      work.red[t][l] = work.green[t][l] = work.blue[t][l] = 0;
    }
    for (int32_t t = end; t < steps; ++t) work.red[t][l] = work.green[t][l] = work.blue[t][l] = 0;
    if (l < lines) {
      source.Levels(l, pixels, &work.red[l][l], &work.green[l][l], &work.blue[l][l],
                    kColorLanes);
    }
  }
  // Lane 0's row sits where the slide of each step takes it: step t takes
  // above[.][t + above_lane].
  for (int gun = 0; gun < 3; ++gun) {
    std::fill(work.above[gun], work.above[gun] + kColorSteps + kColorLanes, int16_t{0});
  }
  for (int32_t q = 0; q < pixels; ++q) {
    work.above[0][q + above_lane] = first[q].r;
    work.above[1][q + above_lane] = first[q].g;
    work.above[2][q + above_lane] = first[q].b;
  }
}

// The skewed entries into the lines' indices; the last two lines' entries
// below into their rows.
inline void FinishWork(const ColorWork& work, int32_t lines, int32_t pixels, int32_t line0,
                       ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices) {
  for (int32_t l = 0; l < lines; ++l) {
    uint8_t* out = indices[l];
    for (int32_t q = 0; q < pixels; ++q) out[q] = work.entries[q + l][l];
  }
  // Line j of the call writes `second` when j is even.
  const auto row_of = [&](int32_t l) { return (line0 + l) % 2 == 0 ? second : first; };
  std::memcpy(row_of(lines - 1), work.last[0], sizeof(ErrorEntry) * static_cast<std::size_t>(pixels));
  if (lines >= 2) {
    std::memcpy(row_of(lines - 2), work.last[1],
                sizeof(ErrorEntry) * static_cast<std::size_t>(pixels));
  }
}

}  // namespace miruka_display

#endif  // MIRUKA_DISPLAY_RENDER_COLOR_VECTOR_ONCE

HWY_BEFORE_NAMESPACE();
namespace miruka_display {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D16 = hn::CappedTag<int16_t, kColorLanes>;
using V16 = hn::Vec<D16>;

// What each lane carries from one step to the next, per gun.
struct GunState {
  V16 right;        // 3d of the step
  V16 below_right;  // 2d of the step
  V16 below;        // the entry below the step wrote: 2d of the step before + 3d
};

// The vector with every lane moved one up, lane 0 taking the last lane of
// `low` (within each 128-bit block the lane below it, across blocks the last
// lane of the block below).
template <class D>
HWY_INLINE hn::Vec<D> SlideUpOne(D d, hn::Vec<D> v, hn::Vec<D> low) {
#if HWY_TARGET == HWY_SCALAR
  (void)d;
  (void)v;
  return low;
#else
  if constexpr (hn::MaxLanes(D()) > 8) {
    return hn::CombineShiftRightBytes<14>(d, v, hn::ConcatLowerLower(d, v, low));
  } else {
    return hn::CombineShiftRightBytes<14>(d, v, low);
  }
#endif
}

// Where SlideUpOne takes lane 0's value from: the last lane of a 128-bit
// block, or the one lane.
constexpr int32_t kAboveLane = hn::MaxLanes(D16()) == 1 ? 0 : 7;

struct StepConstants {
  V16 limit;     // E
  V16 width;     // 2E, unsigned
  V16 top;       // 255
  hn::Mask<D16> any_applied;  // false when the limit is negative
  const uint64_t* entries;
};

// Step t of every lane: `levels` the skewed samples, `above` lane 0's row
// for this step. Leaves the palette entries of the step in `entries`.
HWY_INLINE void Step(D16 d, const StepConstants& k, bool source_error, GunState (&guns)[3],
                     const V16 (&levels)[3], const V16 (&above)[3], const hn::Mask<D16>& starts,
                     uint8_t* entries) {
  const hn::RebindToUnsigned<D16> du;
  V16 carried[3];
  auto outside = hn::Not(k.any_applied);
  for (int gun = 0; gun < 3; ++gun) {
    const V16 from_above = SlideUpOne(d, guns[gun].below, above[gun]);
    carried[gun] = hn::Add(from_above, hn::IfThenZeroElse(starts, guns[gun].right));
    const auto excess = hn::SaturatedSub(hn::BitCast(du, hn::Add(carried[gun], k.limit)),
                                         hn::BitCast(du, k.width));
    outside = hn::Or(outside, hn::RebindMask(d, hn::Ne(excess, hn::Zero(du))));
  }
  V16 adjusted[3];
  for (int gun = 0; gun < 3; ++gun) {
    const V16 share = hn::IfThenZeroElse(outside, hn::ShiftRight<3>(carried[gun]));
    adjusted[gun] = hn::Min(hn::Max(hn::Add(levels[gun], share), hn::Zero(d)), k.top);
  }
  const V16 cell = hn::Or(hn::Or(hn::ShiftLeft<4>(hn::And(adjusted[0], hn::Set(d, 0xF0))),
                                 hn::And(adjusted[1], hn::Set(d, 0xF0))),
                          hn::ShiftRight<4>(adjusted[2]));
  // The lookup, lane by lane.
  constexpr size_t kMax = hn::MaxLanes(D16());
  alignas(64) uint16_t cells[kMax];
  alignas(64) int16_t shown[3][kMax];
  hn::Store(hn::BitCast(du, cell), du, cells);
  const size_t lanes = hn::Lanes(d);
  for (size_t l = 0; l < lanes; ++l) {
    const uint64_t entry = k.entries[cells[l]];
    shown[0][l] = static_cast<int16_t>(entry & 0xFF);
    shown[1][l] = static_cast<int16_t>((entry >> 16) & 0xFF);
    shown[2][l] = static_cast<int16_t>((entry >> 32) & 0xFF);
    entries[l] = static_cast<uint8_t>(entry >> 48);
  }
  for (int gun = 0; gun < 3; ++gun) {
    const V16 base = source_error ? levels[gun] : adjusted[gun];
    const V16 diff = hn::Sub(base, hn::Load(d, shown[gun]));
    const V16 twice = hn::Add(diff, diff);
    const V16 thrice = hn::Add(twice, diff);
    const V16 below_right = hn::IfThenZeroElse(starts, guns[gun].below_right);
    guns[gun].below = hn::Add(below_right, thrice);
    guns[gun].right = thrice;
    guns[gun].below_right = twice;
  }
}

StepConstants ConstantsOf(D16 d, const ColorReduction& reduction) {
  const bool every_value = reduction.error_limit > 32767;
  const bool none = reduction.error_limit < 0;
  const int16_t limit = every_value || none ? 0 : static_cast<int16_t>(reduction.error_limit);
  const int16_t width =
      every_value ? int16_t{-1} : none ? int16_t{0} : static_cast<int16_t>(2 * reduction.error_limit);
  return {hn::Set(d, limit), hn::Set(d, width), hn::Set(d, 255),
          hn::FirstN(d, none ? 0 : hn::Lanes(d)), reduction.entries};
}

// One call of up to Lanes lines, line0 the parity of its first line.
template <class Source>
void DiffuseLines(const ColorReduction& reduction, const Source& source, int32_t lines,
                  int32_t pixels, int32_t line0, ErrorEntry* first, ErrorEntry* second,
                  uint8_t* const* indices, ColorWork& work) {
  const D16 d;
  const hn::Rebind<uint8_t, D16> d8;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
  const ErrorEntry* current = line0 % 2 == 0 ? first : second;
  PrepareWork(work, source, lines, lanes, kAboveLane, pixels, current);
  const StepConstants k = ConstantsOf(d, reduction);
  const bool source_error = reduction.spread_source_error;
  GunState guns[3];
  for (GunState& gun : guns) gun = {hn::Zero(d), hn::Zero(d), hn::Zero(d)};
  const auto lane = hn::Iota(d, 0);
  const int32_t steps = pixels + lanes - 1;
  constexpr size_t kMax = hn::MaxLanes(D16());
  alignas(64) int16_t below[3][kMax];
  for (int32_t t = 0; t < steps; ++t) {
    // A lane at its line's first pixel carries nothing from the left.
    const auto starts = hn::Eq(lane, hn::Set(d, static_cast<int16_t>(t)));
    const V16 levels[3] = {hn::PromoteTo(d, hn::Load(d8, work.red[t])),
                           hn::PromoteTo(d, hn::Load(d8, work.green[t])),
                           hn::PromoteTo(d, hn::Load(d8, work.blue[t]))};
    const V16 above[3] = {hn::LoadU(d, work.above[0] + t), hn::LoadU(d, work.above[1] + t),
                          hn::LoadU(d, work.above[2] + t)};
    Step(d, k, source_error, guns, levels, above, starts, work.entries[t]);
    // The entries below of the last two lines, at their pixels of the step.
    for (int gun = 0; gun < 3; ++gun) hn::Store(guns[gun].below, d, below[gun]);
    for (int32_t back = 0; back < 2 && back < lines; ++back) {
      const int32_t l = lines - 1 - back;
      const int32_t q = t - l;
      if (q >= 0 && q < pixels) work.last[back][q] = {below[0][l], below[1][l], below[2][l]};
    }
  }
  FinishWork(work, lines, pixels, line0, first, second, indices);
}

template <class Source>
void ColorLinesOf(const ColorReduction& reduction, const Source& source, int32_t count,
                  int32_t pixels, ErrorEntry* first, ErrorEntry* second,
                  uint8_t* const* indices) {
  if (pixels <= 0) return;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(D16()));
  ColorWork work;
  for (int32_t j = 0; j < count; j += lanes) {
    DiffuseLines(reduction, source.From(j), std::min(lanes, count - j), pixels, j, first, second,
                 indices + j, work);
  }
}

struct FullFrom : FullSource {
  FullFrom From(int32_t j) const { return {{rows + j, zoom}}; }
};
struct HalfFrom : HalfSource {
  HalfFrom From(int32_t j) const { return {{upper + j, lower + j}}; }
};

void ColorLines(const ColorReduction& reduction, const ColorRows* rows, int32_t count,
                int32_t columns, int32_t zoom, ErrorEntry* first, ErrorEntry* second,
                uint8_t* const* indices) {
  ColorLinesOf(reduction, FullFrom{{rows, zoom}}, count, columns * zoom, first, second, indices);
}

void ColorHalfLines(const ColorReduction& reduction, const ColorRows* upper,
                    const ColorRows* lower, int32_t count, int32_t pairs, ErrorEntry* first,
                    ErrorEntry* second, uint8_t* const* indices) {
  ColorLinesOf(reduction, HalfFrom{{upper, lower}}, count, pairs, first, second, indices);
}

}  // namespace HWY_NAMESPACE
}  // namespace miruka_display
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace miruka_display {
HWY_EXPORT(ColorLines);
HWY_EXPORT(ColorHalfLines);
}  // namespace miruka_display

void ColorLinesVector(const ColorReduction& reduction, const ColorRows* rows, int32_t count,
                      int32_t columns, int32_t zoom, ErrorEntry* first, ErrorEntry* second,
                      uint8_t* const* indices) {
  HWY_DYNAMIC_DISPATCH(miruka_display::ColorLines)(reduction, rows, count, columns, zoom, first,
                                                   second, indices);
}

void ColorHalfLinesVector(const ColorReduction& reduction, const ColorRows* upper,
                          const ColorRows* lower, int32_t count, int32_t pairs,
                          ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices) {
  HWY_DYNAMIC_DISPATCH(miruka_display::ColorHalfLines)(reduction, upper, lower, count, pairs,
                                                       first, second, indices);
}
#endif
