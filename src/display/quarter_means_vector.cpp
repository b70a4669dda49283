// The 4 x 4 means on vectors, written once for every instruction set and
// offered per set to the driver's choice (QuarterMeansVectorBodies). A step
// makes one vector of 16-bit lanes of means: the four rows' samples of
// 4 x lanes columns, widened and summed down each column, then added in
// neighbouring pairs twice (the even lanes of two vectors plus their odd
// lanes), which leaves the sum of each square of 16 in its own lane; the
// sum, at most 16 x 255, is divided by 16 with a shift, as MeanOf4x4At
// rounds. The pixels after the last whole step take the reference's
// formula.
#include "display/quarter_means.h"

#include "common/block_mean.h"
#include "common/target_table.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "display/quarter_means_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace miruka_display {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

void QuarterMeans(const uint8_t* const* rows, int32_t pixels, uint8_t* means) {
  QuarterMeansReference(rows, pixels, means);
}

#else

// The sums of the four rows' samples at `column` and the lanes after it.
template <class D16>
HWY_INLINE hn::Vec<D16> ColumnSums(D16 d16, const uint8_t* const* rows, int32_t column) {
  const hn::Rebind<uint8_t, D16> d8;
  hn::Vec<D16> sums = hn::PromoteTo(d16, hn::LoadU(d8, rows[0] + column));
  for (int32_t r = 1; r < 4; ++r) {
    sums = hn::Add(sums, hn::PromoteTo(d16, hn::LoadU(d8, rows[r] + column)));
  }
  return sums;
}

// Lane i: lanes 2i and 2i + 1 of the lanes of `lower` followed by `upper`.
template <class D16>
HWY_INLINE hn::Vec<D16> PairSums(D16 d16, hn::Vec<D16> lower, hn::Vec<D16> upper) {
  return hn::Add(hn::ConcatEven(d16, upper, lower), hn::ConcatOdd(d16, upper, lower));
}

void QuarterMeans(const uint8_t* const* rows, int32_t pixels, uint8_t* means) {
  const hn::ScalableTag<uint16_t> d16;
  const hn::Rebind<int16_t, decltype(d16)> di16;
  const hn::Rebind<uint8_t, decltype(d16)> d8;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d16));
  int32_t k = 0;
  for (; k + lanes <= pixels; k += lanes) {
    const int32_t column = 4 * k;
    const auto left = PairSums(d16, ColumnSums(d16, rows, column),
                               ColumnSums(d16, rows, column + lanes));
    const auto right = PairSums(d16, ColumnSums(d16, rows, column + 2 * lanes),
                                ColumnSums(d16, rows, column + 3 * lanes));
    const auto sums = PairSums(d16, left, right);
    hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di16, hn::ShiftRight<4>(sums))), d8, means + k);
  }
  for (; k < pixels; ++k) means[k] = static_cast<uint8_t>(MeanOf4x4At(rows, k));
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace miruka_display
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "common/target_rows.h"

namespace miruka_display {
namespace {

#define QUARTER_MEANS_BODIES(N) N::QuarterMeans
constexpr QuarterMeansOfTarget kQuarterMeansBodies[] = {
    MIRUKA_TARGET_ROWS(QUARTER_MEANS_BODIES)};

}  // namespace
}  // namespace miruka_display

std::span<const QuarterMeansOfTarget> QuarterMeansVectorBodies() {
  return RowsBeforeEnd(miruka_display::kQuarterMeansBodies);
}
#endif  // HWY_ONCE
