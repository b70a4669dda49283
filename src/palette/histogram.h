// The prescan's colour samples: each luminance-block position of an MCU
// gives one sample, made of that Y block's DC level and the levels of the
// chroma blocks covering the same place; the sample is converted to RGB,
// reduced to 4 bits per gun and counted in the ColorHistogram.
#pragma once

#include "common/color_table.h"
#include "decode/mcu_blocks.h"
#include "decode/mcu_layout.h"

// The max_h x max_v colour samples of the MCU in `blocks` (DC levels in value
// 0 of each block, slots in frame component order) into the histogram; the
// factors are the layout's max_h, max_v, slot_h and slot_v. Block indices
// stay inside McuBlocks whatever the layout holds.
void AccumulateHistogram(const McuBlocks& blocks, const McuLayout& layout,
                         ColorHistogram& histogram);
