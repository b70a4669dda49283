// The screen file's row packer on vectors, written once for every
// instruction set and offered per set to the driver's choice
// (ScreenRowsPackerVectorBodies). A step takes the pixels of one vector of
// bytes, split into the left pixels of the pairs and the right ones, and
// packs each pair into its byte: the left pixel shifted into the high half
// (a byte's shift drops its high four bits), the right one's low four bits
// below it. The last step of a row that fills no whole vector is taken from
// the row's last whole vector of pairs, which rewrites some bytes with the
// same values; a row of fewer pairs than a vector holds, and an odd last
// pixel, are packed one at a time.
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

#else

// The byte of the pair of pixels at `pair`.
HWY_INLINE uint8_t PackedPair(const uint8_t* pixels, int pair) {
  return static_cast<uint8_t>(((pixels[2 * pair] & 0x0F) << 4) | (pixels[2 * pair + 1] & 0x0F));
}

// Lanes(d8) bytes of `target` from the pairs of pixels from `pair` on.
template <class D8>
HWY_INLINE void PackVectorOfPairs(D8 d8, const uint8_t* pixels, int pair, uint8_t* target) {
  hn::Vec<D8> left;
  hn::Vec<D8> right;
  hn::LoadInterleaved2(d8, pixels + 2 * pair, left, right);
  const auto packed = hn::Or(hn::ShiftLeft<4>(left), hn::And(right, hn::Set(d8, 0x0F)));
  hn::StoreU(packed, d8, target + pair);
}

// One row's bytes after its filter byte.
template <class D8>
HWY_INLINE void PackRow(D8 d8, const uint8_t* pixels, int width, uint8_t* target) {
  const int lanes = static_cast<int>(hn::Lanes(d8));
  const int pairs = width / 2;
  int pair = 0;
  if (pairs >= lanes) {
    for (; pair + lanes <= pairs; pair += lanes) PackVectorOfPairs(d8, pixels, pair, target);
    if (pair < pairs) PackVectorOfPairs(d8, pixels, pairs - lanes, target);
    pair = pairs;
  }
  for (; pair < pairs; ++pair) target[pair] = PackedPair(pixels, pair);
  if ((width & 1) != 0) target[pairs] = static_cast<uint8_t>((pixels[width - 1] & 0x0F) << 4);
}

void PackScreenRows(const uint8_t* pixels, int width, int height, uint8_t* data) {
  const hn::ScalableTag<uint8_t> d8;
  const std::size_t stride = 1 + (static_cast<std::size_t>(width) + 1) / 2;
  for (int y = 0; y < height; ++y) {
    uint8_t* target = data + static_cast<std::size_t>(y) * stride;
    target[0] = 0;  // filter: none
    PackRow(d8, pixels + static_cast<std::size_t>(y) * width, width, target + 1);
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

#define SCREEN_ROWS_PACKER_BODIES(N) N::PackScreenRows
constexpr ScreenRowsPackerOfTarget kScreenRowsPackerBodies[] = {
    MIRUKA_TARGET_ROWS(SCREEN_ROWS_PACKER_BODIES)};

}  // namespace
}  // namespace miruka_platform

std::span<const ScreenRowsPackerOfTarget> ScreenRowsPackerVectorBodies() {
  return RowsBeforeEnd(miruka_platform::kScreenRowsPackerBodies);
}
#endif  // HWY_ONCE
