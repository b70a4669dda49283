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

// A second set of planes, for a band decoded on a second thread while the
// band before it is drawn: the same planes and row tables as
// AllocateBandBuffers makes, cleared, but taken from the host's heap, not
// from the far memory, so that the far memory's allocations (and a test's
// count of them) stay those of the one set. All or nothing; false when the
// memory cannot be had, and the caller then decodes on one thread.
bool AllocateSpareBandBuffers(BandBuffers& bands, const McuLayout& layout, int count);

// Releases a set made by AllocateSpareBandBuffers and clears the record.
void ReleaseSpareBandBuffers(BandBuffers& bands);
