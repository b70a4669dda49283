// Palette selection's thresholds: the picture's 8 x 8 block count divided by
// the cut-off rate (targets), by the smaller of the region selection and the
// cut-off rate (principal colours) and by 16 (frequent colours); and the
// count of the histogram's colours in each class.
#include "palette/selection_thresholds.h"

#include <algorithm>
#include <climits>

namespace {

// A cut-off rate below this is replaced by kFallbackCutoffDivisor.
constexpr int32_t kSmallestCutoffDivisor = 16;
constexpr int32_t kFallbackCutoffDivisor = 1000;
constexpr int32_t kFrequentDivisor = 16;

}  // namespace

SelectionThresholds ComputeThresholds(const SelectionInputs& inputs) {
  const ViewerOptions& options = *inputs.options;
  const int32_t columns = (inputs.width + 7) / 8;
  const int32_t rows = (inputs.height + 7) / 8;

  SelectionThresholds t{};
  t.block_count = columns * rows;
  const int32_t cutoff_divisor =
      options.cutoff_rate >= kSmallestCutoffDivisor ? options.cutoff_rate : kFallbackCutoffDivisor;
  t.cutoff = t.block_count / cutoff_divisor;
  // cutoff_rate 0 leaves no principal divisor: then no colour is principal.
  const int32_t principal_divisor =
      std::min<int32_t>(options.region_selection, options.cutoff_rate);
  t.principal_exists = principal_divisor > 0;
  t.principal = t.principal_exists ? t.block_count / principal_divisor : 0;
  t.frequent = t.block_count / kFrequentDivisor;
  return t;
}

int32_t BinCount(const ColorHistogram& histogram, int index) {
  const uint32_t count = histogram.counts[index];
  return count > uint32_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(count);
}

ColorClassCounts CountColorClasses(const ColorHistogram& histogram, const SelectionThresholds& t) {
  ColorClassCounts classes{};
  for (int index = 0; index < kColorTableSize; ++index) {
    const int32_t count = BinCount(histogram, index);
    classes.used += count > 0;
    classes.target += IsTarget(count, t);
    classes.principal += IsPrincipal(count, t);
    classes.frequent += IsFrequent(count, t);
  }
  return classes;
}
