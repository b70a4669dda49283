// The shape of one MCU and of the band it belongs to, from the frame's
// sampling factors. Factors are taken as 1 to 4 wherever they index a block,
// so that nothing derived from them leaves McuBlocks or a band's row table,
// whatever a record holds. Wide integers: no width up to 32767 wraps.
#pragma once

#include <algorithm>
#include <cstdint>

#include "stream/frame.h"

// A sampling factor as the decoding stages use it: 1 to 4.
constexpr int32_t UsableFactor(int32_t factor) {
  return std::clamp<int32_t>(factor, 1, kMaxSamplingFactor);
}

struct McuLayout {
  int32_t max_h;      // largest horizontal sampling factor, 1 to 4
  int32_t max_v;      // largest vertical sampling factor, 1 to 4
  int32_t mcu_width;  // 8 x max_h image columns
  int32_t rows;       // 8 x max_v image rows per band
  int32_t stride;     // P: width rounded up to a multiple of mcu_width (width below 0 as 0)
  int32_t width;      // the picture's width and height, as the frame gives them
  int32_t height;
  // Factors of frame components 0 to 2, the slots of McuBlocks, 1 to 4: slot
  // c is stored with the factors of frame component c.
  int32_t slot_h[3];
  int32_t slot_v[3];
};

// The layout of the frame as it stands (after DecodeOneBlockPerMcu for a
// one-component scan).
McuLayout LayoutOfFrame(const Frame& frame);
