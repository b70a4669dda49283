#include "decode/band_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/os/memory.h"
#include "program_state.h"

namespace {

constexpr int32_t kLargestFactor = 4;
constexpr int kPlaneCount = 3;
static_assert(8 * kLargestFactor <= kMaxBandRows, "a band's rows fit the row table");

int32_t UsableFactor(int16_t factor) { return std::clamp<int32_t>(factor, 1, kLargestFactor); }

int PlaneCount(int count) { return std::clamp(count, 0, kPlaneCount); }

}  // namespace

BandGeometry CurrentBandGeometry() {
  const DecoderState& d = program.decoder;
  BandGeometry g{};
  g.max_h = UsableFactor(d.max_h);
  g.max_v = UsableFactor(d.max_v);
  g.mcu_width = 8 * g.max_h;
  g.rows = 8 * g.max_v;
  const int32_t width = std::max<int32_t>(d.width, 0);
  g.stride = (width + g.mcu_width - 1) / g.mcu_width * g.mcu_width;
  return g;
}

bool AllocateBandBuffers(int count) {
  const BandGeometry g = CurrentBandGeometry();
  const uint32_t plane_bytes = static_cast<uint32_t>(g.stride) * static_cast<uint32_t>(g.rows);
  const int planes = PlaneCount(count);
  for (int i = 0; i < planes; ++i) {
    BandBuffer& band = program.bands[i];
    band = BandBuffer{};
    band.plane = static_cast<uint8_t*>(FarAlloc(plane_bytes));
    if (band.plane == nullptr) {
      ReleaseBandBuffers(i);
      return false;
    }
    // Columns past the last MCU and rows a store routine does not reach
    // (the preview's) then read as black rather than as stale memory.
    std::memset(band.plane, 0, plane_bytes);
    band.stride = g.stride;
    for (int32_t r = 0; r < g.rows; ++r) band.rows[r] = band.plane + r * g.stride;
  }
  return true;
}

void ReleaseBandBuffers(int count) {
  const int planes = PlaneCount(count);
  for (int i = 0; i < planes; ++i) {
    FarFree(program.bands[i].plane);
    program.bands[i] = BandBuffer{};
  }
}
