// The count thresholds of palette selection and the colour classes they
// define. The image's block count B, the number of 8 x 8 luminance blocks it
// covers, is divided by the options' rates: a colour counts only when it
// covers more than a share of the picture. Counts, thresholds and the block
// count are 32-bit values, so large images keep their proportions.
#pragma once

#include <cstdint>

#include "common/color_table.h"
#include "palette/palette_work.h"

struct SelectionThresholds {
  int32_t block_count;    // B = ((width + 7) / 8) x ((height + 7) / 8)
  int32_t cutoff;         // Tc: above it a colour is a target of selection
  int32_t principal;      // Tp: above it a colour is principal
  bool principal_exists;  // false when the principal divisor is 0 or less
  int32_t frequent;       // Tf = B / 16: above it a colour is frequent
};

struct ColorClassCounts {
  int32_t used;       // count > 0
  int32_t target;     // count > Tc
  int32_t principal;  // count > Tp
  int32_t frequent;   // count > Tf
};

// From the inputs' width and height and the options' cutoff_rate and
// region_selection.
SelectionThresholds ComputeThresholds(const SelectionInputs& inputs);

// The count of bin `index`, as a signed 32-bit value: counts above INT32_MAX
// read as INT32_MAX.
int32_t BinCount(const ColorHistogram& histogram, int index);

constexpr bool IsTarget(int32_t count, const SelectionThresholds& t) { return count > t.cutoff; }
constexpr bool IsPrincipal(int32_t count, const SelectionThresholds& t) {
  return t.principal_exists && count > t.principal;
}
constexpr bool IsFrequent(int32_t count, const SelectionThresholds& t) {
  return count > t.frequent;
}

// The four classes over the whole histogram.
ColorClassCounts CountColorClasses(const ColorHistogram& histogram, const SelectionThresholds& t);
