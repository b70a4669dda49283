// The lane moves the line kernels on vectors share, compiled once per
// Highway target as the including file is (foreach_target.h includes it
// again for each).
#if defined(MIRUKA_DISPLAY_LANE_MOVES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MIRUKA_DISPLAY_LANE_MOVES_INL_H_
#undef MIRUKA_DISPLAY_LANE_MOVES_INL_H_
#else
#define MIRUKA_DISPLAY_LANE_MOVES_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace miruka_display {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The vector with every 16-bit lane moved one up, lane 0 taking the last
// lane of `low` (within each 128-bit block the lane below it, across blocks
// the last lane of the block below).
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

#if HWY_TARGET != HWY_SCALAR
// A 16 x 16 transposition of bytes: byte i of out[k] is byte k of in[i].
HWY_INLINE void TransposeBytes16(const uint8_t* const* in, uint8_t* const* out) {
  const hn::Full128<uint8_t> d8;
  const hn::Full128<uint16_t> d16;
  const hn::Full128<uint32_t> d32;
  const hn::Full128<uint64_t> d64;
  hn::Vec<decltype(d8)> x[16];
  for (int i = 0; i < 16; ++i) x[i] = hn::LoadU(d8, in[i]);
  hn::Vec<decltype(d16)> a[16];
  for (int i = 0; i < 8; ++i) {
    a[i] = hn::BitCast(d16, hn::InterleaveLower(d8, x[2 * i], x[2 * i + 1]));
    a[i + 8] = hn::BitCast(d16, hn::InterleaveUpper(d8, x[2 * i], x[2 * i + 1]));
  }
  hn::Vec<decltype(d32)> b[16];
  for (int h = 0; h < 16; h += 8) {
    for (int i = 0; i < 4; ++i) {
      b[h + i] = hn::BitCast(d32, hn::InterleaveLower(d16, a[h + 2 * i], a[h + 2 * i + 1]));
      b[h + i + 4] = hn::BitCast(d32, hn::InterleaveUpper(d16, a[h + 2 * i], a[h + 2 * i + 1]));
    }
  }
  // b[g + i], g a multiple of 4: rows 4i to 4i + 3 at bytes g to g + 3.
  for (int g = 0; g < 16; g += 4) {
    const auto low01 = hn::BitCast(d64, hn::InterleaveLower(d32, b[g], b[g + 1]));
    const auto low23 = hn::BitCast(d64, hn::InterleaveLower(d32, b[g + 2], b[g + 3]));
    const auto high01 = hn::BitCast(d64, hn::InterleaveUpper(d32, b[g], b[g + 1]));
    const auto high23 = hn::BitCast(d64, hn::InterleaveUpper(d32, b[g + 2], b[g + 3]));
    hn::StoreU(hn::BitCast(d8, hn::InterleaveLower(d64, low01, low23)), d8, out[g]);
    hn::StoreU(hn::BitCast(d8, hn::InterleaveUpper(d64, low01, low23)), d8, out[g + 1]);
    hn::StoreU(hn::BitCast(d8, hn::InterleaveLower(d64, high01, high23)), d8, out[g + 2]);
    hn::StoreU(hn::BitCast(d8, hn::InterleaveUpper(d64, high01, high23)), d8, out[g + 3]);
  }
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace miruka_display
HWY_AFTER_NAMESPACE();

#endif  // MIRUKA_DISPLAY_LANE_MOVES_INL_H_
