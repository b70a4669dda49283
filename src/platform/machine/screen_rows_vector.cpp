// The screen file's row kernels on vectors, written once for every
// instruction set and offered per set to the driver's choice
// (ScreenRowsVectorBodies). Both see a pair of pixels as one 16-bit lane,
// the left pixel in the low byte (x86 is little-endian). The packer reads a
// vector of pixels as such lanes and packs each pair in its lane: the left
// pixel's low four bits shifted into bits 4 to 7, the right one's brought
// down to bits 0 to 3; the lanes, at most 255, are then narrowed to one
// byte each. The unpacker widens each packed byte to a lane and spreads it
// the other way: its high half to the low byte, its low half to the high
// byte. The last step of a row that fills no whole vector is taken from the
// row's last whole vector of pairs, which rewrites some bytes with the same
// values; a row of fewer pairs than a vector holds, and an odd last pixel,
// are done one at a time.
#include "platform/machine/screen_file.h"

#include <cstddef>

#include "common/target_table.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/machine/screen_rows_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace miruka_platform {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

void PackScreenRows(const uint8_t* pixels, int width, int height, uint8_t* data) {
  PackScreenRowsReference(pixels, width, height, data);
}

void UnpackScreenRows(const uint8_t* rows, int width, int height, uint8_t* pixels) {
  UnpackScreenRowsReference(rows, width, height, pixels);
}

#else

// The byte of the pair of pixels at `pair`.
HWY_INLINE uint8_t PackedPair(const uint8_t* pixels, int pair) {
  return static_cast<uint8_t>(((pixels[2 * pair] & 0x0F) << 4) | (pixels[2 * pair + 1] & 0x0F));
}

// Lanes(d16) bytes of `target` from the pairs of pixels from `pair` on.
template <class D16>
HWY_INLINE void PackVectorOfPairs(D16 d16, const uint8_t* pixels, int pair, uint8_t* target) {
  const hn::Repartition<uint8_t, D16> d8;
  const hn::Rebind<int16_t, D16> di16;
  const hn::Rebind<uint8_t, D16> d8_half;
  const auto pairs = hn::BitCast(d16, hn::LoadU(d8, pixels + 2 * pair));
  const auto left = hn::And(hn::ShiftLeft<4>(pairs), hn::Set(d16, 0x00F0));
  const auto right = hn::And(hn::ShiftRight<8>(pairs), hn::Set(d16, 0x000F));
  const auto packed = hn::BitCast(di16, hn::Or(left, right));
  hn::StoreU(hn::DemoteTo(d8_half, packed), d8_half, target + pair);
}

// 2 x Lanes(d16) pixels of `pixels` from the packed bytes from `pair` on.
template <class D16>
HWY_INLINE void UnpackVectorOfPairs(D16 d16, const uint8_t* row, int pair, uint8_t* pixels) {
  const hn::Repartition<uint8_t, D16> d8;
  const hn::Rebind<uint8_t, D16> d8_half;
  const auto bytes = hn::PromoteTo(d16, hn::LoadU(d8_half, row + pair));
  const auto left = hn::ShiftRight<4>(bytes);
  const auto right = hn::ShiftLeft<8>(hn::And(bytes, hn::Set(d16, 0x000F)));
  hn::StoreU(hn::BitCast(d8, hn::Or(left, right)), d8, pixels + 2 * pair);
}

// Calls step(pair) for every whole vector of a row's `pairs` (the last one
// overlapping the one before when the pairs fill no whole vector); the
// first pair the steps leave, for one at a time.
template <class Step>
HWY_INLINE int StepOverPairs(int lanes, int pairs, const Step& step) {
  if (pairs < lanes) return 0;
  int pair = 0;
  for (; pair + lanes <= pairs; pair += lanes) step(pair);
  if (pair < pairs) step(pairs - lanes);
  return pairs;
}

// One row's bytes after its filter byte.
template <class D16>
HWY_INLINE void PackRow(D16 d16, const uint8_t* pixels, int width, uint8_t* target) {
  const int pairs = width / 2;
  int pair = StepOverPairs(static_cast<int>(hn::Lanes(d16)), pairs,
                           [&](int first) { PackVectorOfPairs(d16, pixels, first, target); });
  for (; pair < pairs; ++pair) target[pair] = PackedPair(pixels, pair);
  if ((width & 1) != 0) target[pairs] = static_cast<uint8_t>((pixels[width - 1] & 0x0F) << 4);
}

// One row's pixels from its packed bytes.
template <class D16>
HWY_INLINE void UnpackRow(D16 d16, const uint8_t* row, int width, uint8_t* pixels) {
  const int pairs = width / 2;
  int pair = StepOverPairs(static_cast<int>(hn::Lanes(d16)), pairs,
                           [&](int first) { UnpackVectorOfPairs(d16, row, first, pixels); });
  for (; pair < pairs; ++pair) {
    pixels[2 * pair] = static_cast<uint8_t>(row[pair] >> 4);
    pixels[2 * pair + 1] = static_cast<uint8_t>(row[pair] & 0x0F);
  }
  if ((width & 1) != 0) pixels[width - 1] = static_cast<uint8_t>(row[pairs] >> 4);
}

void PackScreenRows(const uint8_t* pixels, int width, int height, uint8_t* data) {
  const hn::ScalableTag<uint16_t> d16;
  const std::size_t stride = 1 + (static_cast<std::size_t>(width) + 1) / 2;
  for (int y = 0; y < height; ++y) {
    uint8_t* target = data + static_cast<std::size_t>(y) * stride;
    target[0] = 0;  // filter: none
    PackRow(d16, pixels + static_cast<std::size_t>(y) * width, width, target + 1);
  }
}

void UnpackScreenRows(const uint8_t* rows, int width, int height, uint8_t* pixels) {
  const hn::ScalableTag<uint16_t> d16;
  const std::size_t row_bytes = (static_cast<std::size_t>(width) + 1) / 2;
  for (int y = 0; y < height; ++y) {
    UnpackRow(d16, rows + static_cast<std::size_t>(y) * row_bytes, width,
              pixels + static_cast<std::size_t>(y) * width);
  }
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace miruka_platform
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "common/target_rows.h"

namespace miruka_platform {
namespace {

#define SCREEN_ROWS_BODIES(N) N::PackScreenRows, N::UnpackScreenRows
constexpr ScreenRowsOfTarget kScreenRowsBodies[] = {MIRUKA_TARGET_ROWS(SCREEN_ROWS_BODIES)};

}  // namespace
}  // namespace miruka_platform

std::span<const ScreenRowsOfTarget> ScreenRowsVectorBodies() {
  return RowsBeforeEnd(miruka_platform::kScreenRowsBodies);
}
#endif  // HWY_ONCE
