// What the store routines share: the sampling layout of the MCU in McuBlocks
// (bands.layout) and the upsampling rule that maps a band position to a
// source sample.
//
// Upsampling: band column m of a component with factor h (the frame's largest
// being max_h) comes from source sample (m x h) / max_h of its row, band row r
// from source row (r x v) / max_v, both truncating. Where h divides max_h
// every source sample covers max_h / h neighbouring columns; with 3 against 2
// the coverage alternates (2, 1, 2, 1, ...) and every sample is used.
// Source sample s of a row lies in block column s / 8 at column s mod 8.
// The layout's factors are 1 to 4, so every block index derived from them
// stays inside the 4 x 4 blocks of a slot.
#pragma once

#include <cstdint>

#include "decode/mcu_blocks.h"
#include "decode/mcu_layout.h"

inline constexpr int kMaxMcuColumns = 8 * kMaxSamplingFactor;

// The source sample of each band column of one MCU: (m x h) / max_h for
// m = 0 .. 8 max_h - 1, at most 8 h - 1 < 32.
struct ColumnMap {
  uint8_t source[kMaxMcuColumns];
};

inline ColumnMap MapColumns(int h, int max_h) {
  ColumnMap map{};
  for (int m = 0; m < 8 * max_h; ++m) map.source[m] = static_cast<uint8_t>(m * h / max_h);
  return map;
}

// The source row of band row r: (r x v) / max_v.
inline int SourceRow(int r, int v, int max_v) { return r * v / max_v; }

// Sample s of source row `row` of slot c: block column s / 8, block row
// row / 8. s < 32 and row < 32, so the indices stay inside McuBlocks.
inline int16_t SourceSample(const McuBlocks& blocks, int c, int row, int s) {
  return blocks.values[c][s >> 3][row >> 3][(row & 7) * 8 + (s & 7)];
}
