#include "decode/band_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/os/memory.h"

namespace {

static_assert(8 * kMaxSamplingFactor <= kMaxBandRows, "a band's rows fit the row table");

int PlaneCount(int count) { return std::clamp(count, 0, kMaxPlanes); }

}  // namespace

bool AllocateBandBuffers(BandBuffers& bands, const McuLayout& layout, int count) {
  bands = BandBuffers{};
  bands.layout = layout;
  const int32_t rows = std::clamp<int32_t>(layout.rows, 0, kMaxBandRows);
  const uint32_t plane_bytes =
      static_cast<uint32_t>(layout.stride) * static_cast<uint32_t>(layout.rows);
  const int planes = PlaneCount(count);
  for (int i = 0; i < planes; ++i) {
    BandPlane& plane = bands.planes[i];
    plane.plane = static_cast<uint8_t*>(FarAlloc(plane_bytes));
    if (plane.plane == nullptr) {
      ReleaseBandBuffers(bands);
      return false;
    }
    bands.plane_count = i + 1;
    // Columns past the last MCU and rows a store routine does not reach
    // (the preview's) then read as black rather than as stale memory.
    std::memset(plane.plane, 0, plane_bytes);
    for (int32_t r = 0; r < rows; ++r) plane.rows[r] = plane.plane + r * layout.stride;
  }
  return true;
}

void ReleaseBandBuffers(BandBuffers& bands) {
  for (BandPlane& plane : bands.planes) FarFree(plane.plane);
  bands = BandBuffers{};
}
