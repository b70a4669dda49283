/*
 * Matches decoder, store and renderer to the output mode, with one table for interleaved scans and
 * one for single-component scans. Both read the mode from the settings, so they are called after
 * display set-up.
 */
#include "driver/scan_routines.h"

#include "display/render_color.h"
#include "display/render_quarter.h"

ScanRoutines ChooseInterleavedRoutines(const Viewer& viewer) {
  const EntryFactors factors = FactorsOfScanEntries(viewer.frame, viewer.scan);
  const McuLayout& layout = viewer.bands.layout;
  switch (viewer.settings.output_mode) {
    case kModeMonochrome:
      return ScanRoutines{DecodeMcuLuma, ChooseGreyStore(factors, layout), RenderGreyBand};
    case kModePreview:
      // The DC level stands for a block's mean, which is all a preview shows.
      return ScanRoutines{DecodeMcuDc, StoreBlockMeans, RenderPreviewBand};
    // Half and quarter size store as full size does; only the renderer differs.
    case kModeHalf:
      return ScanRoutines{DecodeMcu, ChooseColorStore(factors, layout), RenderColorBandHalf};
    case kModeQuarter:
      return ScanRoutines{DecodeMcu, ChooseColorStore(factors, layout), RenderColorBandQuarter};
    case kModeColor:
    default:  // -m3 has taken 0, 2 or 4 at set-up
      return ScanRoutines{DecodeMcu, ChooseColorStore(factors, layout), RenderColorBand};
  }
}

ScanRoutines ChooseSingleComponentRoutines(const Viewer& viewer) {
  // No sampling factors are needed, as the frame was already set to one block per MCU.
  switch (viewer.settings.output_mode) {
    case kModeHalf:
      return ScanRoutines{DecodeMcu, StoreGrey, RenderGreyBandHalf};
    case kModeQuarter:
      return ScanRoutines{DecodeMcu, StoreGrey, RenderGreyBandQuarter};
    case kModePreview:
      return ScanRoutines{DecodeMcuDc, StoreBlockMeans, RenderPreviewBand};
    case kModeColor:
    case kModeMonochrome:
    default:  // -m3 has taken 0, 2 or 4 at set-up
      return ScanRoutines{DecodeMcu, StoreGrey, RenderGreyBand};
  }
}
