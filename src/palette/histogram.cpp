#include "palette/prescan.h"

#include <algorithm>

#include "decode/band_buffer.h"
#include "decode/color_convert.h"
#include "decode/mcu.h"
#include "driver/termination.h"
#include "messages.h"
#include "palette/selection.h"
#include "platform/os/console.h"
#include "platform/os/keyboard.h"
#include "program_state.h"

namespace {

constexpr int kBlockGrid = 4;  // McuBlocks holds 4 x 4 blocks per slot
constexpr int kColorComponents = 3;

// The block of a component with sampling factor `factor` that covers sample
// position `position` of max_factor: position x factor / max_factor, kept
// inside the block grid whatever the factors.
int CoveringBlock(int position, int factor, int max_factor) {
  const int block = position * factor / max_factor;
  return std::clamp(block, 0, kBlockGrid - 1);
}

// A frame's largest sampling factor, 1 to 4 as the frame header admits.
int32_t MaxFactor(int16_t factor) { return std::clamp<int32_t>(factor, 1, kBlockGrid); }

int HistogramIndex(Rgb rgb) { return (rgb.r >> 4) * 256 + (rgb.g >> 4) * 16 + (rgb.b >> 4); }

// Every MCU of the scan, DC levels only; MCUs past the right or bottom edge
// are decoded and counted whole.
void ScanDcLevels() {
  const DecoderState& d = program.decoder;
  const BandGeometry g = CurrentBandGeometry();
  for (int32_t y = 0; y < d.height; y += g.rows) {
    KeyWaiting();  // where a pending Ctrl-C is acted on
    for (int32_t x = 0; x < d.width; x += g.mcu_width) {
      DecodeMcuDc();
      AccumulateHistogram();
    }
  }
}

}  // namespace

void AccumulateHistogram() {
  const DecoderState& d = program.decoder;
  const int max_h = MaxFactor(d.max_h);
  const int max_v = MaxFactor(d.max_v);
  const ComponentSpec* frame_components = d.components;
  for (int t = 0; t < max_v; ++t) {
    int row[kColorComponents];
    for (int c = 0; c < kColorComponents; ++c) row[c] = CoveringBlock(t, frame_components[c].v, max_v);
    for (int s = 0; s < max_h; ++s) {
      int16_t level[kColorComponents];  // Y, Cb, Cr: slots in frame order
      for (int c = 0; c < kColorComponents; ++c) {
        level[c] = program.mcu_blocks[c][CoveringBlock(s, frame_components[c].h, max_h)][row[c]][0];
      }
      ++program.color_table[HistogramIndex(ConvertYccToRgb(level[0], level[1], level[2]))];
    }
  }
}

void PrescanImage() {
  if (program.decoder.component_count != kColorComponents) {
    Print(msg::kUnknownColorSpace);
    FailRun(4);
  }
  Print(msg::kPrescanNotice);
  // Held, never written: a shortage of band memory shows before any data is
  // read, as it would in the decoding pass.
  if (!AllocateBandBuffers(kColorComponents)) {
    Print(msg::kOutOfMemory);
    FailRun(4);
  }
  ScanDcLevels();
  ReleaseBandBuffers(kColorComponents);
  Print(msg::kOptimizeNotice);
  SelectPalette();
}
