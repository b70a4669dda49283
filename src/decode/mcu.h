// Coefficient decoding of one MCU into McuBlocks (ITU-T T.81 F.2.2): DC
// prediction, AC run/size decoding, dequantisation and the inverse DCT.
//
// program.mcu_blocks[slot][block column][block row][64]: slot i belongs to
// scan entry i, and block j * H + k of the component's data (block row j,
// block column k) goes to [i][k][j]. Values are in natural row-major order;
// after decoding they hold 16 x (sample - 128). Blocks beyond the component's
// H x V keep what they held.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "decode/bit_reader.h"
#include "decode/huffman.h"
#include "program_state.h"

inline constexpr uint8_t kZigzagOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

inline constexpr int kBlockSize = 64;
inline constexpr int kMcuSlots = 3;
inline constexpr int kMaxSamplingFactor = 4;

// Every block of every scan entry, dequantised and inverse-transformed.
void DecodeMcu();

// Slot 0 only; the other entries' data is read and dropped.
void DecodeMcuLuma();

// One DC level per block (value 0 of each block); no inverse DCT.
void DecodeMcuDc();

// ---------------------------------------------------------------------------
// Shared by the MCU decoders.

// What one scan entry's blocks are decoded with.
struct ScanEntrySources {
  ComponentSpec* component;
  const int16_t* quant;  // QuantTable values, zigzag order
  const HuffmanTable* dc_table;
  const HuffmanTable* ac_table;
  int h;
  int v;
};

// The sources of scan entry i. The header readers have checked every
// selector and factor; the masks and limits only make sure that no record
// could index outside its arrays.
inline ScanEntrySources SourcesOfEntry(int i) {
  DecoderState& d = program.decoder;
  const ScanComponent& entry = d.scan_components[i];
  ComponentSpec& component = d.components[std::clamp<int>(
      entry.component_index, 0, static_cast<int>(std::size(d.components)) - 1)];
  return ScanEntrySources{
      &component,
      d.quant_tables[component.quant_selector & 3].values,
      &d.dc_tables[entry.dc_selector & 1],
      &d.ac_tables[entry.ac_selector & 1],
      std::clamp<int>(component.h, 0, kMaxSamplingFactor),
      std::clamp<int>(component.v, 0, kMaxSamplingFactor),
  };
}

// Number of scan entries an MCU decoder visits: the frame's components, at
// most the three slots of McuBlocks.
inline int McuEntryCount() {
  return std::clamp<int>(program.decoder.component_count, 0, kMcuSlots);
}

// The DC difference of the next block (T.81 F.2.2.1). A magnitude category
// above 15 cannot be extended and is taken as 0: no bits are read.
inline int16_t DecodeDcDifference(const HuffmanTable& table) {
  int s = DecodeSymbol(table);
  if (s > kMaxMagnitudeCategory) return 0;
  return Extend(ReadBits(s), s);
}

// Reads the AC data of a block without keeping it, bit for bit as
// DecodeMcu would. A run or ZRL that carries the position past 63 ends the
// block.
inline void SkipAcCoefficients(const HuffmanTable& table) {
  int l = 1;
  while (l < kBlockSize) {
    uint16_t r = DecodeSymbol(table);
    int size = r & 15;
    int run = r >> 4;
    if (size == 0) {
      if (run != 15) return;  // EOB
      l += 16;                // ZRL
    } else {
      l += run;
      ReadBits(size);
      l += 1;
    }
  }
}
