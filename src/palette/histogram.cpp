// The prescan's colour histogram. An MCU of max_h x max_v luminance blocks
// gives one colour sample per block position (s, t): the DC level of that
// position's Y block and of the chroma blocks that cover the same place,
// block s x h / max_h, t x v / max_v of a component sampled h x v. The
// sample is converted to RGB as the colour store converts pixels, and its
// guns' high 4 bits name the bin that is counted.
#include "palette/histogram.h"

#include <algorithm>

#include "common/analog_palette.h"
#include "decode/color_convert.h"

namespace {

constexpr int kColorComponents = 3;  // Y, Cb, Cr: slots 0 to 2
static_assert(kColorComponents <= kMcuSlots);

// The block of a component with sampling factor `factor` that covers sample
// position `position` of max_factor: position x factor / max_factor, kept
// inside the block grid whatever the factors.
int CoveringBlock(int position, int32_t factor, int32_t max_factor) {
  const int32_t block = position * factor / max_factor;
  return static_cast<int>(std::clamp<int32_t>(block, 0, kBlockGrid - 1));
}

int HistogramIndex(Rgb rgb) {
  return ColorTableIndex(High4Bits(rgb.r), High4Bits(rgb.g), High4Bits(rgb.b));
}

}  // namespace

void AccumulateHistogram(const McuBlocks& blocks, const McuLayout& layout,
                         ColorHistogram& histogram) {
  const int32_t max_h = UsableFactor(layout.max_h);
  const int32_t max_v = UsableFactor(layout.max_v);
  for (int t = 0; t < max_v; ++t) {
    int row[kColorComponents];
    for (int c = 0; c < kColorComponents; ++c) row[c] = CoveringBlock(t, layout.slot_v[c], max_v);
    for (int s = 0; s < max_h; ++s) {
      int16_t level[kColorComponents];  // Y, Cb, Cr: slots in frame order
      for (int c = 0; c < kColorComponents; ++c) {
        level[c] = blocks.values[c][CoveringBlock(s, layout.slot_h[c], max_h)][row[c]][0];
      }
      ++histogram.counts[HistogramIndex(ConvertYccToRgb(level[0], level[1], level[2]))];
    }
  }
}
