/*
 * Takes the current scan down one of three paths: an interleaved scan drawn in colour or grey, a
 * lone component drawn in grey, or a prescan that only counts colours and selects a palette. Both
 * drawing paths check the frame, allocate the band buffers, set up the display, choose the
 * routines and run the band loop. Set-up reads the layout of the allocated buffers, and the choice
 * of routines reads the mode that set-up leaves, so this order matters. A fault before the band
 * loop returns at once.
 */
#include "driver/scan_consumers.h"

#include <string>

#include "decode/band_buffer.h"
#include "display/displayed_size.h"
#include "display/setup.h"
#include "driver/band_loop.h"
#include "driver/scan_routines.h"
#include "messages.h"
#include "palette/histogram.h"
#include "palette/inverse_map.h"
#include "palette/selection.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/os/console.h"
#include "platform/os/diagnostic.h"

namespace {

constexpr int kColorPlanes = 3;
constexpr int kGreyPlanes = 1;

// The planes, before anything is drawn or changed on the screen.
Status AllocatePlanes(Viewer& viewer, int count) {
  const McuLayout layout = LayoutOfFrame(viewer.frame);
  if (!AllocateBandBuffers(viewer.bands, layout, count)) {
    // The size serves the message alone and rounds down: a stride of 648, 16 rows and 3 planes
    // make 31,104 bytes, shown as 30 KiB.
    const int planes_kib = layout.stride * layout.rows * count / 1024;
    return Because("the band buffers of the picture (%d KiB) could not be had",
                   RunFault(fault_text::kOutOfMemory, planes_kib));
  }
  return std::nullopt;
}

void StartScanDecoding(Viewer& viewer) {
  StartScanDecoder(viewer.decoder, viewer.input.buffer, viewer.frame, viewer.scan, viewer.tables,
                   viewer.options.info_level >= 5);
}

// The drawing pass's band loop over the scan with `routines`: the scan
// decoder started, every band decoded, stored and rendered, the planes
// released.
Status DrawBands(Viewer& viewer, const ScanRoutines& routines) {
  StartScanDecoding(viewer);
  const Status fault = RunBandLoop(
      viewer.decoder, routines.decode_mcu, viewer.bands.layout,
      [&](int32_t x) { routines.store(viewer.decoder.blocks, viewer.bands, x); },
      [&](int32_t y0) -> Status {
        // Drawing failures are taken from display.fault, read after each band so that the loop is
        // told at the band where one arose.
        routines.render(viewer.renderer, viewer.bands, y0);
        return viewer.display.fault;
      });
  // Comes before the fault is returned, so the planes are released on either outcome.
  ReleaseBandBuffers(viewer.bands);
  return fault;
}

const char* ModeName(int16_t mode) {
  switch (mode) {
    case kModeHalf: return "half size";
    case kModeQuarter: return "quarter size";
    default: return "full size";
  }
}

// -m3: the mode set-up took, in one line on standard error.
void NoteFittingMode(const Renderer& renderer) {
  const Display& display = *renderer.display;
  // The choice is worked out again here, not read from the renderer, so its inputs must match
  // those set-up used or the line would name another mode.
  const FittingMode choice = ChooseFittingMode(renderer.picture, renderer.options->zoom,
                                               {display.screen_width, display.screen_height});
  std::string text = "-m3 takes mode " + std::to_string(choice.mode) + " (" +
                     ModeName(choice.mode) + "): " + std::to_string(choice.size.width) + " x " +
                     std::to_string(choice.size.height);
  text += choice.fits ? " fits" : " is the smallest and does not fit";
  text += " the " + std::to_string(display.screen_width) + " x " +
          std::to_string(display.screen_height) + " screen";
  ReportPlatformProblem(text);
}

}  // namespace

Status StartDrawing(Viewer& viewer) {
  Renderer& renderer = viewer.renderer;
  renderer.display = &viewer.display;
  renderer.options = &viewer.options;
  renderer.palette = &viewer.settings.palette;
  renderer.map = &viewer.map;
  renderer.output_mode = viewer.settings.output_mode;
  const McuLayout& layout = viewer.bands.layout;
  renderer.picture = PictureShape{layout.width, layout.height};
  if (NeedsPalette(renderer.output_mode)) BuildInverseColorMap(viewer.settings.palette, viewer.map);
  // Remembered now because set-up puts a concrete mode in place of kModeFit.
  const bool fitting = renderer.output_mode == kModeFit;
  SetUpDisplay(renderer, viewer.settings);
  if (fitting) NoteFittingMode(renderer);
  if (viewer.display.fault) return viewer.display.fault;
  EnableBreakRequests();
  SetConsoleMode(viewer.display, fmr_bios::kPictureShownMode);
  return std::nullopt;
}


Status ConsumeScan(Viewer& viewer) {
  // Tested before the palette, so a lone component is never prescanned: its path makes its own
  // palette.
  if (!viewer.scan.interleaved) return DrawSingleComponentScan(viewer);
  if (IsGreyMode(viewer.settings.output_mode) || viewer.settings.palette_settled) {
    return DrawInterleavedScan(viewer);
  }
  return PrescanImage(viewer);
}

Status DrawInterleavedScan(Viewer& viewer) {
  if (viewer.frame.component_count != kColorPlanes) {
    return RunFault(fault_text::kUnknownColorSpace, viewer.frame.component_count);
  }
  if (Status fault = AllocatePlanes(viewer, kColorPlanes)) return fault;
  if (Status fault = StartDrawing(viewer)) return fault;
  // Chosen only after StartDrawing, since until then the settings may still hold kModeFit.
  return DrawBands(viewer, ChooseInterleavedRoutines(viewer));
}

Status DrawSingleComponentScan(Viewer& viewer) {
  if (viewer.frame.component_count != 1) {
    return RunFault(fault_text::kNonInterleaveUnsupported, viewer.frame.component_count);
  }
  viewer.settings.palette_settled = true;
  // A scan of one component codes one block per MCU whatever its sampling factors; a lone 2 x 2
  // component would otherwise be taken as four. AllocatePlanes derives its layout from the frame,
  // so this comes first.
  DecodeOneBlockPerMcu(viewer.frame);
  if (Status fault = AllocatePlanes(viewer, kGreyPlanes)) return fault;
  // Must precede StartDrawing, which hands this palette to the renderer.
  SetGreyRamp(viewer.settings.palette);
  if (Status fault = StartDrawing(viewer)) return fault;
  return DrawBands(viewer, ChooseSingleComponentRoutines(viewer));
}

Status PrescanImage(Viewer& viewer) {
  if (viewer.frame.component_count != kColorPlanes) {
    return RunFault(fault_text::kUnknownColorSpace, viewer.frame.component_count);
  }
  Print(msg::kPrescanNotice);
  if (Status fault = AllocatePlanes(viewer, kColorPlanes)) return fault;
  StartScanDecoding(viewer);
  ColorHistogram& histogram = viewer.palette_work.histogram;
  // The column is ignored because the histogram keeps no positions; with 2 x 2 luminance blocks,
  // each MCU adds four samples. The band step has nothing to draw.
  Status fault = RunBandLoop(
      viewer.decoder, DecodeMcuDc, viewer.bands.layout,
      [&](int32_t) { AccumulateHistogram(viewer.decoder.blocks, viewer.bands.layout, histogram); },
      [](int32_t) -> Status { return std::nullopt; });
  ReleaseBandBuffers(viewer.bands);
  // Keeps a palette from being selected out of a partial histogram.
  if (fault) return fault;
  Print(msg::kOptimizeNotice);
  const SelectionInputs inputs{viewer.frame.width, viewer.frame.height, &viewer.options};
  return SelectPalette(viewer.palette_work, inputs, viewer.settings.palette);
}
