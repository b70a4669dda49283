// What the store routines share: the sampling layout of the MCU in McuBlocks
// and the upsampling rule that maps a band position to a source sample.
//
// Upsampling: band column m of a component with factor h (the frame's largest
// being max_h) comes from source sample (m x h) / max_h of its row, band row r
// from source row (r x v) / max_v, both truncating. Where h divides max_h
// every source sample covers max_h / h neighbouring columns; with 3 against 2
// the coverage alternates (2, 1, 2, 1, ...) and every sample is used.
// Source sample s of a row lies in block column s / 8 at column s mod 8.
#pragma once

#include <algorithm>
#include <cstdint>

#include "program_state.h"

inline constexpr int kMaxMcuColumns = 32;  // 8 x the largest factor, 4
inline constexpr int kMaxMcuRows = 32;

// Factors as the store routines use them, 1 to 4: every block index derived
// from them stays inside the 4 x 4 blocks of a slot.
inline int StoreFactor(int16_t factor) { return std::clamp<int>(factor, 1, 4); }

// The MCU as the store routines fill it: the frame's largest factors (1 to 4,
// as the band geometry takes them) and the band rows and columns they give.
struct McuShape {
  int max_h;
  int max_v;
  int columns;  // 8 x max_h
  int rows;     // 8 x max_v
};

inline McuShape CurrentMcuShape() {
  const int max_h = StoreFactor(program.decoder.max_h);
  const int max_v = StoreFactor(program.decoder.max_v);
  return McuShape{max_h, max_v, 8 * max_h, 8 * max_v};
}

// The sampling factors of frame component c (0 to 2): slot c of McuBlocks is
// read with them.
struct SlotFactors {
  int h;
  int v;
};

inline SlotFactors FactorsOfFrameComponent(int c) {
  const ComponentSpec& component = program.decoder.components[c];
  return SlotFactors{StoreFactor(component.h), StoreFactor(component.v)};
}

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
inline int16_t SourceSample(int c, int row, int s) {
  return program.mcu_blocks[c][s >> 3][row >> 3][(row & 7) * 8 + (s & 7)];
}
