// The plane packer on vectors, written once for every instruction set and
// offered per set to the driver's choice (GroupPackerVectorBodies): the same
// planes as PackEight for every group, four groups a step (two vectors at
// 128 bits, one at 256, eight groups a vector at 512); the last groups of a
// line that fill no step one by one.
//
// The indices are byte-reversed within each group (pixel 7 - i in byte i of
// the group's eight), so that the byte signs a vector gathers, bit b for
// byte b, give each group's plane byte with its first pixel in bit 7. Plane
// k is the signs after a 16-bit shift left by 7 - k, which brings bit k of
// every byte to its bit 7 (a byte's bits move at most 7 places, so none of
// them reaches bit 7 of the byte above). Byte g of plane k's signs is then
// byte k of group g's planes: a 4 x 4 transposition of bytes per four
// groups puts them in place.
#include "display/render_kernels.h"

#include <cstddef>
#include <cstring>

#include "common/target_table.h"
#include "display/pixel_group.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "display/pixel_group_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace miruka_display {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// The plane signs of Lanes(d8) / 8 groups from `indices`: signs[k], bit b
// the plane-k bit of byte b after the reversal.
template <class D8>
HWY_INLINE void PlaneSigns(D8 d8, const uint8_t* indices, uint64_t (&signs)[4]) {
  const hn::Repartition<uint16_t, D8> d16;
  const hn::RebindToSigned<D8> di8;
  alignas(64) static constexpr uint8_t kReversed[64] = {
      7,  6,  5,  4,  3,  2,  1,  0,  15, 14, 13, 12, 11, 10, 9,  8,
      7,  6,  5,  4,  3,  2,  1,  0,  15, 14, 13, 12, 11, 10, 9,  8,
      7,  6,  5,  4,  3,  2,  1,  0,  15, 14, 13, 12, 11, 10, 9,  8,
      7,  6,  5,  4,  3,  2,  1,  0,  15, 14, 13, 12, 11, 10, 9,  8};
  const auto reversed = hn::TableLookupBytes(hn::LoadU(d8, indices), hn::Load(d8, kReversed));
  const auto words = hn::BitCast(d16, reversed);
  constexpr size_t kMaskBytes = hn::MaxLanes(D8()) / 8;
  const auto sign = [&](auto shifted) {
    uint8_t bytes[8];
    hn::StoreMaskBits(di8, hn::Lt(hn::BitCast(di8, shifted), hn::Zero(di8)), bytes);
    uint64_t bits = 0;
    std::memcpy(&bits, bytes, kMaskBytes);  // little-endian: byte b holds bits 8b to 8b + 7
    return bits;
  };
  signs[0] = sign(hn::ShiftLeft<7>(words));
  signs[1] = sign(hn::ShiftLeft<6>(words));
  signs[2] = sign(hn::ShiftLeft<5>(words));
  signs[3] = sign(hn::ShiftLeft<4>(words));
}

// Four groups from four planes' signs at bit 8 x first: byte k of planes[g]
// is byte first + g of signs[k].
HWY_INLINE void TransposeFour(const uint64_t (&signs)[4], int first, uint32_t* planes) {
  const hn::Full128<uint32_t> d32;
  const hn::Full128<uint8_t> d8;
  alignas(16) uint32_t four[4];
  for (int k = 0; k < 4; ++k) four[k] = static_cast<uint32_t>(signs[k] >> (8 * first));
  alignas(16) static constexpr uint8_t kTranspose[16] = {0, 4, 8,  12, 1, 5, 9,  13,
                                                         2, 6, 10, 14, 3, 7, 11, 15};
  const auto bytes = hn::BitCast(d8, hn::Load(d32, four));
  hn::StoreU(hn::BitCast(d32, hn::TableLookupBytes(bytes, hn::Load(d8, kTranspose))), d32,
             planes);
}
#endif

void PackGroups(const uint8_t* indices, int32_t groups, uint32_t* planes) {
  int32_t g = 0;
#if HWY_TARGET != HWY_SCALAR
  // At most 64 bytes, the width of one sign word; at 128 bits two vectors
  // make the four groups of a transposition.
  const hn::CappedTag<uint8_t, 64> d8;
  const int32_t per_vector = static_cast<int32_t>(hn::Lanes(d8)) / 8;
  const int32_t step = per_vector >= 4 ? per_vector : 4;
  for (; g + step <= groups; g += step) {
    uint64_t signs[4];
    PlaneSigns(d8, indices + 8 * g, signs);
    if (per_vector < 4) {
      uint64_t next[4];
      PlaneSigns(d8, indices + 8 * g + 8 * per_vector, next);
      for (int k = 0; k < 4; ++k) signs[k] |= next[k] << (8 * per_vector);
    }
    for (int32_t first = 0; first < step; first += 4) {
      TransposeFour(signs, first, planes + g + first);
    }
  }
#endif
  for (; g < groups; ++g) planes[g] = pixel_group_detail::PackEight(indices + 8 * g);
}

}  // namespace HWY_NAMESPACE
}  // namespace miruka_display
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "common/target_rows.h"

namespace miruka_display {
namespace {

#define GROUP_PACKER_BODIES(N) N::PackGroups
constexpr GroupPackerOfTarget kBodies[] = {MIRUKA_TARGET_ROWS(GROUP_PACKER_BODIES)};

}  // namespace
}  // namespace miruka_display

std::span<const GroupPackerOfTarget> GroupPackerVectorBodies() {
  return RowsBeforeEnd(miruka_display::kBodies);
}
#endif  // HWY_ONCE
