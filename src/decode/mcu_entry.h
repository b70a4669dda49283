// What the MCU decoders share (ITU-T T.81 F.2.2): the zigzag order and the
// sources one scan entry's blocks are decoded with. Private to decode/.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "decode/mcu_blocks.h"
#include "decode/mcu_layout.h"
#include "decode/scan_decoder.h"

inline constexpr uint8_t kZigzagOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// What one scan entry's blocks are decoded with.
struct ScanEntrySources {
  int16_t* predictor;    // decoder.dc_predictors of the entry's frame component
  const int16_t* quant;  // QuantTable values, zigzag order
  const HuffmanTable* dc_table;
  const HuffmanTable* ac_table;
  const uint32_t* ac_steps;      // decoder.ac_lookup's forms of ac_table
  const SkipRun* ac_skip_runs;
  const ZigzagQuant* zigzag_quant;  // decoder.ac_lookup's form of quant
  int h;
  int v;
};

// The sources of scan entry i. The header readers have checked every
// selector and factor; the masks and limits only make sure that no record
// could index outside its arrays.
inline ScanEntrySources SourcesOfEntry(ScanDecoder& decoder, int i) {
  const Frame& frame = *decoder.frame;
  const CodingTables& tables = *decoder.tables;
  const ScanComponent& entry = decoder.scan->entries[i];
  const int index = std::clamp<int>(entry.component_index, 0,
                                    static_cast<int>(std::size(frame.components)) - 1);
  const ComponentSpec& component = frame.components[index];
  return ScanEntrySources{
      &decoder.dc_predictors[index],
      tables.quant_tables[component.quant_selector & 3].values,
      &tables.dc_tables[entry.dc_selector & 1],
      &tables.ac_tables[entry.ac_selector & 1],
      decoder.ac_lookup.steps[entry.ac_selector & 1],
      decoder.ac_lookup.skip_runs[entry.ac_selector & 1],
      decoder.ac_lookup.zigzag_quant[component.quant_selector & 3],
      UsableFactor(component.h),
      UsableFactor(component.v),
  };
}

// Number of scan entries an MCU decoder visits: the frame's components, at
// most the three slots of McuBlocks.
inline int McuEntryCount(const ScanDecoder& decoder) {
  return std::clamp<int>(decoder.frame->component_count, 0, kMcuSlots);
}
