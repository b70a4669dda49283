// The colour line kernels on vectors, written once for every instruction set
// and offered per set to the driver's choice (ColorLinesVectorBodies; at
// most 16 lanes, which is 256 bits). Up to one line per 16-bit lane: at step
// t lane l reduces pixel t - l of its line, so each line runs one pixel
// behind the line above, and what lane l reads from the row at pixel q, the
// entry below that line l - 1 wrote there one step before, is still in a
// register, one lane down. Only lane 0 reads its row; only the last two lines' entries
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
#include <type_traits>

#include "common/screen_size.h"
#include "common/target_table.h"
#include "display/error_rows.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "display/render_color_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "display/lane_moves-inl.h"

#ifndef MIRUKA_DISPLAY_RENDER_COLOR_VECTOR_ONCE
#define MIRUKA_DISPLAY_RENDER_COLOR_VECTOR_ONCE

namespace miruka_display {

// The most lanes a vector body uses, and the steps of one call.
inline constexpr int32_t kColorLanes = 16;
inline constexpr int32_t kColorSteps = kErrorRowLength + kColorLanes;

// The source colours of the call's lines: `zoom` pixels per column.
struct FullSource {
  const ColorRows* rows;
  int32_t zoom;
  void Levels(int32_t l, int32_t pixels, uint8_t* red, uint8_t* green, uint8_t* blue,
              int32_t stride) const {
    // Locals, as the byte stores may alias the rows' pointers.
    const uint8_t* const r = rows[l].red;
    const uint8_t* const g = rows[l].green;
    const uint8_t* const b = rows[l].blue;
    if (zoom == 1) {
      for (int32_t q = 0; q < pixels; ++q) {
        red[q * stride] = r[q];
        green[q * stride] = g[q];
        blue[q * stride] = b[q];
      }
      return;
    }
    const int32_t columns = pixels / zoom;
    int32_t q = 0;
    for (int32_t column = 0; column < columns; ++column) {
      for (int32_t repeat = 0; repeat < zoom; ++repeat, ++q) {
        red[q * stride] = r[column];
        green[q * stride] = g[column];
        blue[q * stride] = b[column];
      }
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
                 int32_t above_lane, int32_t pixels, const ErrorEntry* first,
                 bool with_samples) {
  const int32_t steps = pixels + lanes - 1;
  for (int32_t l = 0; l < lanes && with_samples; ++l) {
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
  const std::size_t bytes = sizeof(ErrorEntry) * static_cast<std::size_t>(pixels);
  std::memcpy(ErrorLineOfCall(line0 + lines - 1, first, second).next, work.last[0], bytes);
  if (lines >= 2) {
    std::memcpy(ErrorLineOfCall(line0 + lines - 2, first, second).next, work.last[1], bytes);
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
template <class V>
struct GunState {
  V right;        // 3d of the step
  V below_right;  // 2d of the step
  V below;        // the entry below the step wrote: 2d of the step before + 3d
};

// Where SlideUpOne takes lane 0's value from: the last lane of a 128-bit
// block, or the one lane.
constexpr int32_t kAboveLane = hn::MaxLanes(D16()) == 1 ? 0 : 7;

template <class D>
struct StepConstants {
  hn::Vec<D> limit;     // E
  hn::Vec<D> width;     // 2E, unsigned
  hn::Vec<D> top;       // 255
  hn::Mask<D> any_applied;  // false when the limit is negative
  const uint64_t* entries;
};

// Step t of every lane: `levels` the skewed samples, `above` lane 0's row
// for this step. Leaves the palette entries of the step in `entries`.
template <class D>
HWY_INLINE void Step(D d, const StepConstants<D>& k, bool source_error, GunState<hn::Vec<D>> (&guns)[3],
                     const hn::Vec<D> (&levels)[3], const hn::Vec<D> (&above)[3], const hn::Mask<D>& starts,
                     uint8_t* entries) {
  const hn::RebindToUnsigned<D> du;
  hn::Vec<D> carried[3];
  auto outside = hn::Not(k.any_applied);
  for (int gun = 0; gun < 3; ++gun) {
    const hn::Vec<D> from_above = SlideUpOne(d, guns[gun].below, above[gun]);
    carried[gun] = hn::Add(from_above, hn::IfThenZeroElse(starts, guns[gun].right));
    const auto excess = hn::SaturatedSub(hn::BitCast(du, hn::Add(carried[gun], k.limit)),
                                         hn::BitCast(du, k.width));
    outside = hn::Or(outside, hn::RebindMask(d, hn::Ne(excess, hn::Zero(du))));
  }
  hn::Vec<D> adjusted[3];
  for (int gun = 0; gun < 3; ++gun) {
    const hn::Vec<D> share = hn::IfThenZeroElse(outside, hn::ShiftRight<3>(carried[gun]));
    adjusted[gun] = hn::Min(hn::Max(hn::Add(levels[gun], share), hn::Zero(d)), k.top);
  }
  const hn::Vec<D> cell = hn::Or(hn::Or(hn::ShiftLeft<4>(hn::And(adjusted[0], hn::Set(d, 0xF0))),
                                 hn::And(adjusted[1], hn::Set(d, 0xF0))),
                          hn::ShiftRight<4>(adjusted[2]));
  // The lookup, lane by lane: each lane's cell of ColorReduction::entries,
  // its colour's guns and entry as four 16-bit values, then the guns of all
  // lanes taken apart again.
  constexpr size_t kMax = hn::MaxLanes(D());
  alignas(64) uint16_t cells[kMax];
  alignas(64) int16_t looked_up[4 * kMax];
  hn::Store(hn::BitCast(du, cell), du, cells);
  const size_t lanes = hn::Lanes(d);
  for (size_t l = 0; l < lanes; ++l) {
    const uint64_t entry = k.entries[cells[l]];
    std::memcpy(looked_up + 4 * l, &entry, sizeof entry);
    entries[l] = static_cast<uint8_t>(entry >> 48);
  }
  hn::Vec<D> shown[4];
  hn::LoadInterleaved4(d, looked_up, shown[0], shown[1], shown[2], shown[3]);
  for (int gun = 0; gun < 3; ++gun) {
    const hn::Vec<D> base = source_error ? levels[gun] : adjusted[gun];
    const hn::Vec<D> diff = hn::Sub(base, shown[gun]);
    const hn::Vec<D> twice = hn::Add(diff, diff);
    const hn::Vec<D> thrice = hn::Add(twice, diff);
    const hn::Vec<D> below_right = hn::IfThenZeroElse(starts, guns[gun].below_right);
    guns[gun].below = hn::Add(below_right, thrice);
    guns[gun].right = thrice;
    guns[gun].below_right = twice;
  }
}

template <class D>
StepConstants<D> ConstantsOf(D d, const ColorReduction& reduction) {
  const bool every_value = reduction.error_limit > 32767;
  const bool none = reduction.error_limit < 0;
  const int16_t limit = every_value || none ? 0 : static_cast<int16_t>(reduction.error_limit);
  const int16_t width =
      every_value ? int16_t{-1} : none ? int16_t{0} : static_cast<int16_t>(2 * reduction.error_limit);
  return {hn::Set(d, limit), hn::Set(d, width), hn::Set(d, 255),
          hn::FirstN(d, none ? 0 : hn::Lanes(d)), reduction.entries};
}

struct FullFrom : FullSource {
  FullFrom From(int32_t j) const { return {{rows + j, zoom}}; }
};

#if HWY_TARGET != HWY_SCALAR
// Steps t0 to t0 + 15 of one gun's skewed rows from the lines' own samples,
// by a 16 x 16 transposition of bytes: line l's bytes from pixel t0 - l on,
// every one inside its line.
HWY_INLINE void TransposeSteps(const uint8_t* const* planes, int32_t t0,
                               uint8_t (*steps)[kColorLanes]) {
  const uint8_t* in[16];
  uint8_t* out[16];
  for (int l = 0; l < 16; ++l) {
    in[l] = planes[l] + t0 - l;
    out[l] = steps[t0 + l];
  }
  TransposeBytes16(in, out);
}

// The skewed samples of full-size lines without zoom: the steps where every
// lane's pixel lies inside its line by transposition, the others one by one.
void PrepareUnzoomed(ColorWork& work, const ColorRows* rows, int32_t lines, int32_t pixels,
                     int32_t steps) {
  const uint8_t* planes[3][16];
  for (int32_t l = 0; l < 16; ++l) {
    const ColorRows& row = rows[l < lines ? l : 0];
    planes[0][l] = row.red;
    planes[1][l] = row.green;
    planes[2][l] = row.blue;
  }
  uint8_t (*const out[3])[kColorLanes] = {work.red, work.green, work.blue};
  // Steps 15 to 15 + 16n: every lane's pixel inside its line.
  int32_t t0 = 15;
  for (; t0 + 15 < pixels; t0 += 16) {
    for (int gun = 0; gun < 3; ++gun) TransposeSteps(planes[gun], t0, out[gun]);
  }
  const auto one_by_one = [&](int32_t from, int32_t to) {
    for (int32_t t = from; t < to; ++t) {
      for (int32_t l = 0; l < 16; ++l) {
        const int32_t q = t - l;
        const bool inside = l < lines && q >= 0 && q < pixels;
        for (int gun = 0; gun < 3; ++gun) out[gun][t][l] = inside ? planes[gun][l][q] : 0;
      }
    }
  };
  one_by_one(0, std::min(15, steps));
  one_by_one(t0, steps);
}
#endif

// One call of up to Lanes(d) lines, line0 the parity of its first line.
template <class D, class Source>
void DiffuseLines(D d, const ColorReduction& reduction, const Source& source, int32_t lines,
                  int32_t pixels, int32_t line0, ErrorEntry* first, ErrorEntry* second,
                  uint8_t* const* indices, ColorWork& work) {
  const hn::Rebind<uint8_t, D> d8;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
  const ErrorEntry* current = ErrorLineOfCall(line0, first, second).current;
  bool transposed = false;
#if HWY_TARGET != HWY_SCALAR
  if constexpr (std::is_same_v<Source, FullFrom>) {
    if (source.zoom == 1) {
      PrepareUnzoomed(work, source.rows, lines, pixels, pixels + lanes - 1);
      transposed = true;
    }
  }
#endif
  PrepareWork(work, source, lines, lanes, kAboveLane, pixels, current, !transposed);
  const StepConstants<D> k = ConstantsOf(d, reduction);
  const bool source_error = reduction.spread_source_error;
  GunState<hn::Vec<D>> guns[3];
  for (GunState<hn::Vec<D>>& gun : guns) gun = {hn::Zero(d), hn::Zero(d), hn::Zero(d)};
  const auto lane = hn::Iota(d, 0);
  const int32_t steps = pixels + lanes - 1;
  constexpr size_t kMax = hn::MaxLanes(D());
  alignas(64) int16_t below[3][kMax];
  for (int32_t t = 0; t < steps; ++t) {
    // A lane at its line's first pixel carries nothing from the left.
    const auto starts = hn::Eq(lane, hn::Set(d, static_cast<int16_t>(t)));
    const hn::Vec<D> levels[3] = {hn::PromoteTo(d, hn::Load(d8, work.red[t])),
                           hn::PromoteTo(d, hn::Load(d8, work.green[t])),
                           hn::PromoteTo(d, hn::Load(d8, work.blue[t]))};
    const hn::Vec<D> above[3] = {hn::LoadU(d, work.above[0] + t), hn::LoadU(d, work.above[1] + t),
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
    const int32_t lines = std::min(lanes, count - j);
    // Eight lines or fewer run on 128 bits, where the wider vector would
    // leave half its lanes idle.
    if constexpr (hn::MaxLanes(D16()) > 8) {
      if (lines <= 8) {
        DiffuseLines(hn::CappedTag<int16_t, 8>(), reduction, source.From(j), lines, pixels, j,
                     first, second, indices + j, work);
        continue;
      }
    }
    DiffuseLines(D16(), reduction, source.From(j), lines, pixels, j, first, second, indices + j,
                 work);
  }
}


void ColorLines(const ColorReduction& reduction, const ColorRows* rows, int32_t count,
                int32_t columns, int32_t zoom, ErrorEntry* first, ErrorEntry* second,
                uint8_t* const* indices) {
  ColorLinesOf(reduction, FullFrom{{rows, zoom}}, count, columns * zoom, first, second, indices);
}

}  // namespace HWY_NAMESPACE
}  // namespace miruka_display
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "common/target_rows.h"

namespace miruka_display {
namespace {

#define COLOR_LINE_BODIES(N) N::ColorLines
constexpr ColorLinesOfTarget kBodies[] = {MIRUKA_TARGET_ROWS(COLOR_LINE_BODIES)};

}  // namespace
}  // namespace miruka_display

std::span<const ColorLinesOfTarget> ColorLinesVectorBodies() {
  return RowsBeforeEnd(miruka_display::kBodies);
}
#endif  // HWY_ONCE
