// The choice of MCU decoder, store routine and renderer for a scan.
#include <algorithm>

#include "decode/band_buffer.h"
#include "decode/mcu.h"
#include "decode/scan_drivers.h"
#include "decode/store.h"
#include "display/render_color.h"
#include "display/render_grey.h"
#include "program_state.h"

namespace {

// The frame component that scan entry i names.
const ComponentSpec& ComponentOfEntry(int i) {
  const DecoderState& d = program.decoder;
  const int index = std::clamp<int>(d.scan_components[i].component_index, 0, 3);
  return d.components[index];
}

bool SampledAt(const ComponentSpec& component, int h, int v) {
  return component.h == h && component.v == v;
}

// Scan entry 0 at the frame's largest factors: its blocks fill the MCU.
bool FirstEntryFillsMcu() {
  const BandGeometry g = CurrentBandGeometry();
  return SampledAt(ComponentOfEntry(0), g.max_h, g.max_v);
}

// The fast paths cover chroma at 1 x 1 beside luma at 1 x 1, 2 x 1 or 2 x 2.
// They write exactly the MCU of that layout, so the luma factors must also be
// the frame's largest; anything else is resampled.
void (*ColorStoreRoutine())(int32_t) {
  if (!SampledAt(ComponentOfEntry(1), 1, 1) || !SampledAt(ComponentOfEntry(2), 1, 1) ||
      !FirstEntryFillsMcu()) {
    return StoreRgbResampled;
  }
  const ComponentSpec& luma = ComponentOfEntry(0);
  if (SampledAt(luma, 1, 1)) return StoreRgb1x1;
  if (SampledAt(luma, 2, 1)) return StoreRgb2x1;
  if (SampledAt(luma, 2, 2)) return StoreRgb2x2;
  return StoreRgbResampled;
}

}  // namespace

ScanRoutines ChooseInterleavedRoutines() {
  switch (program.options.output_mode) {
    case kModeMonochrome:
      return ScanRoutines{DecodeMcuLuma, FirstEntryFillsMcu() ? StoreGrey : StoreGreyResampled,
                          RenderGreyBand};
    case kModePreview:
      return ScanRoutines{DecodeMcuDc, StoreBlockMeans, RenderPreviewBand};
    case kModeHalf:
      return ScanRoutines{DecodeMcu, ColorStoreRoutine(), RenderColorBandHalf};
    case kModeColor:
    default:  // the command line admits no other mode
      return ScanRoutines{DecodeMcu, ColorStoreRoutine(), RenderColorBand};
  }
}

ScanRoutines ChooseSingleComponentRoutines() {
  switch (program.options.output_mode) {
    case kModeHalf:
      return ScanRoutines{DecodeMcu, StoreGrey, RenderGreyBandHalf};
    case kModePreview:
      return ScanRoutines{DecodeMcuDc, StoreBlockMeans, RenderPreviewBand};
    case kModeColor:
    case kModeMonochrome:
    default:  // the command line admits no other mode
      return ScanRoutines{DecodeMcu, StoreGrey, RenderGreyBand};
  }
}
