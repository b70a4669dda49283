// The plane packer on vectors, written once for every instruction set and
// dispatched to the widest the processor runs. Each group of eight indices
// is reversed within itself, so that pixel 0 lands in the last lane of its
// group; the lanes whose bit k is set, gathered one bit a lane, are then
// plane k of every group at once, pixel 0 in bit 7.
#include "display/render_kernels.h"

#include "display/pixel_group.h"

#include <cstddef>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "display/pixel_group_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace miruka_display {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// Lane i takes byte i of its group of eight from the other end (the index
// counted within the lane's 16-byte block).
constexpr uint8_t ReversedInGroup(size_t i) {
  return static_cast<uint8_t>((i & 8) | (7 - (i & 7)));
}
#endif

#if HWY_TARGET != HWY_SCALAR
template <class D>
void PackVector(D d, hn::Vec<D> bytes, uint32_t* planes, size_t groups) {
  alignas(8) uint8_t bits[4][HWY_MAX_BYTES / 8] = {};
  alignas(HWY_MAX_BYTES) uint8_t order[HWY_MAX_BYTES];
  for (size_t i = 0; i < HWY_MAX_BYTES; ++i) order[i] = ReversedInGroup(i);
  const auto reversed = hn::TableLookupBytes(bytes, hn::Load(d, order));
  for (int k = 0; k < 4; ++k) {
    const auto bit = hn::Set(d, static_cast<uint8_t>(1u << k));
    hn::StoreMaskBits(d, hn::TestBit(reversed, bit), bits[k]);
  }
  for (size_t g = 0; g < groups; ++g) {
    planes[g] = uint32_t{bits[0][g]} | (uint32_t{bits[1][g]} << 8) |
                (uint32_t{bits[2][g]} << 16) | (uint32_t{bits[3][g]} << 24);
  }
}
#endif

#if HWY_TARGET == HWY_SCALAR
// One lane holds no group: the groups one after another, as AddPixel packs
// them.
void PackGroups(const uint8_t* indices, int32_t groups, uint32_t* planes) {
  for (int32_t g = 0; g < groups; ++g) planes[g] = pixel_group_detail::PackEight(indices + 8 * g);
}
#else
void PackGroups(const uint8_t* indices, int32_t groups, uint32_t* planes) {
  const hn::ScalableTag<uint8_t> d;
  const size_t per_vector = hn::Lanes(d) / 8;
  const size_t total = static_cast<size_t>(groups);
  size_t g = 0;
  for (; g + per_vector <= total; g += per_vector) {
    PackVector(d, hn::LoadU(d, indices + 8 * g), planes + g, per_vector);
  }
  if (g < total) {
    alignas(HWY_MAX_BYTES) uint8_t rest[HWY_MAX_BYTES] = {};
    std::memcpy(rest, indices + 8 * g, 8 * (total - g));
    PackVector(d, hn::Load(d, rest), planes + g, total - g);
  }
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace miruka_display
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace miruka_display {
HWY_EXPORT(PackGroups);
}  // namespace miruka_display

void PackGroupsVector(const uint8_t* indices, int32_t groups, uint32_t* planes) {
  HWY_DYNAMIC_DISPATCH(miruka_display::PackGroups)(indices, groups, planes);
}
#endif
