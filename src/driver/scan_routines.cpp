/*
 * Picks the decoder, store and renderer that DrawBands runs together. Each row is a matched set:
 * the store takes the blocks its decoder leaves, and the renderer reads the planes that store
 * filled, so change them together.
 */
#include "driver/scan_routines.h"

#include "display/render_color.h"

ScanRoutines ChooseInterleavedRoutines(const Viewer& viewer) {
  // The sampling factors matter only to the grey and colour stores; the preview row uses
  // StoreBlockMeans for any sampling.
  const EntryFactors factors = FactorsOfScanEntries(viewer.frame, viewer.scan);
  const McuLayout& layout = viewer.bands.layout;
  switch (viewer.settings.output_mode) {
    case kModeMonochrome:
      return ScanRoutines{DecodeMcuLuma, ChooseGreyStore(factors, layout), RenderGreyBand};
    case kModePreview:
      return ScanRoutines{DecodeMcuDc, StoreBlockMeans, RenderPreviewBand};
    case kModeHalf:
      return ScanRoutines{DecodeMcu, ChooseColorStore(factors, layout), RenderColorBandHalf};
    case kModeColor:
    default:  // the command line admits no other mode
      return ScanRoutines{DecodeMcu, ChooseColorStore(factors, layout), RenderColorBand};
  }
}

ScanRoutines ChooseSingleComponentRoutines(const Viewer& viewer) {
  switch (viewer.settings.output_mode) {
    case kModeHalf:
      return ScanRoutines{DecodeMcu, StoreGrey, RenderGreyBandHalf};
    case kModePreview:
      return ScanRoutines{DecodeMcuDc, StoreBlockMeans, RenderPreviewBand};
    case kModeColor:
    // Full colour and monochrome share one row, since only a single component exists to draw.
    case kModeMonochrome:
    default:  // the command line admits no other mode
      return ScanRoutines{DecodeMcu, StoreGrey, RenderGreyBand};
  }
}
