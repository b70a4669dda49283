// The entropy decoder's one-step forms of the scan's two AC tables
// (AcLookupTables, scan_decoder.h), made from HuffmanTable::fast and ::skip
// at the first MCU of a scan that needs them.
#pragma once

#include <cstdint>

#include "decode/scan_decoder.h"

// One AC symbol with its value, as the zigzag position sees it: the advance
// is AcAdvance of the symbol; the value is 0 for size 0.
struct AcStep {
  int advance;
  int16_t value;
};

// An entry of AcLookupTables::steps for the kFastLookupBits-bit pattern p
// that starts the next AC code: 0 when the code and its additional bits do
// not both lie within p (HuffmanTable::fast has no folded length), else
//   bits 0-7    code length + size, the bits the symbol takes in all
//   bits 8-15   its advance (AcAdvance)
//   bits 16-31  its value, as int16
inline constexpr int StepBitCount(uint32_t entry) { return static_cast<int>(entry & 0xFF); }
inline constexpr int StepAdvance(uint32_t entry) { return static_cast<int>((entry >> 8) & 0xFF); }
inline constexpr int16_t StepValue(uint32_t entry) {
  return static_cast<int16_t>(static_cast<uint16_t>(entry >> 16));
}

// Make decoder.ac_lookup's tables from the scan's tables as they stand:
// the steps with the zigzag places of each DQT table, and the skip runs.
void PrepareAcSteps(ScanDecoder& decoder);
void PrepareAcSkipRuns(ScanDecoder& decoder);
