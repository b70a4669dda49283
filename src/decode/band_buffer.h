// The band buffers: the planes that hold one band (one row of MCUs, 8 x
// max_v image rows) between its store routines and its renderer, each with
// its table of row pointers. One plane per colour gun, or plane 0 alone for
// grey levels.
#pragma once

#include <cstdint>

#include "decode/mcu_layout.h"

inline constexpr int kMaxBandRows = 8 * kMaxSamplingFactor;
inline constexpr int kMaxPlanes = 3;

struct BandPlane {
  uint8_t* plane = nullptr;               // stride x rows bytes, one allocation
  uint8_t* rows[kMaxBandRows] = {};       // rows[r] = plane + r * stride
};

struct BandBuffers {
  McuLayout layout{};
  int32_t plane_count = 0;
  BandPlane planes[kMaxPlanes];
};

// Allocates `count` planes (1 to 3) of layout.stride x layout.rows bytes each
// through the platform's far memory, cleared, and fills their row tables; the
// table entries past the band's rows are null. All or nothing: when one plane
// cannot be had, those already obtained are released and the result is
// false.
bool AllocateBandBuffers(BandBuffers& bands, const McuLayout& layout, int count);

// Releases the planes and clears the record.
void ReleaseBandBuffers(BandBuffers& bands);
