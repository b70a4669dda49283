// The band buffers: the planes that hold one band (one row of MCUs, 8 x
// max_v image rows) between its store routines and its renderer, each with
// its table of row pointers. One plane per colour gun, or plane 0 alone for
// grey levels.
#pragma once

#include <cstdint>

// What the frame's largest sampling factors make of a band. The factors are
// taken as 1 to 4, so that nothing derived from them leaves McuBlocks or the
// row tables.
struct BandGeometry {
  int32_t max_h;      // largest horizontal sampling factor, 1 to 4
  int32_t max_v;      // largest vertical sampling factor, 1 to 4
  int32_t mcu_width;  // 8 x max_h image columns
  int32_t rows;       // 8 x max_v image rows per band
  int32_t stride;     // P: width rounded up to a multiple of mcu_width
};

// From width, max_h and max_v of the frame. Wide integers: no width up to
// 32767 wraps.
BandGeometry CurrentBandGeometry();

// Allocates program.bands[0 .. count - 1] (count 1 to 3), P x 8 max_v bytes
// each, cleared, and fills their row tables; the table entries past the
// band's rows are null. All or nothing: when one plane cannot be had, those
// already obtained are released and the result is false.
bool AllocateBandBuffers(int count);

// Releases program.bands[0 .. count - 1] and clears their records.
void ReleaseBandBuffers(int count);
