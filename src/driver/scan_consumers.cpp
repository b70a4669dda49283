/*
 * Takes one scan from entropy-coded data to either a drawn picture or a chosen palette.
 * ConsumeScan picks the route; both drawing routes allocate planes, fill the renderer in
 * StartDrawing and run DrawBands, while the prescan only gathers colour counts. The steps share
 * the Viewer's records, so their order matters: the renderer takes its picture size from the
 * layout of the planes, and the palette must be filled before StartDrawing builds the inverse map
 * from it.
 */
#include "driver/scan_consumers.h"

#include "decode/band_buffer.h"
#include "display/setup.h"
#include "driver/band_loop.h"
#include "driver/band_pipeline.h"
#include "driver/scan_routines.h"
#include "messages.h"
#include "palette/histogram.h"
#include "palette/inverse_map.h"
#include "palette/selection.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/os/console.h"

namespace {

constexpr int kColorPlanes = 3;
constexpr int kGreyPlanes = 1;

// The planes, before anything is drawn or changed on the screen.
Status AllocatePlanes(Viewer& viewer, int count) {
  if (!AllocateBandBuffers(viewer.bands, LayoutOfFrame(viewer.frame), count)) {
    return RunFault(fault_text::kOutOfMemory);
  }
  return std::nullopt;
}

void StartScanDecoding(Viewer& viewer) {
  StartScanDecoder(viewer.decoder, viewer.input.buffer, viewer.frame, viewer.scan, viewer.tables,
                   viewer.options.info_level >= 5);
}

// The band loop of a drawing pass on the driver's thread alone.
Status DrawBandsOnOneThread(Viewer& viewer, const ScanRoutines& routines) {
  return RunBandLoop(
      viewer.decoder, routines.decode_mcu, viewer.bands.layout,
      [&](int32_t x) { routines.store(viewer.decoder.blocks, viewer.bands, x); },
      [&](int32_t y0) -> Status {
        routines.render(viewer.renderer, viewer.bands, y0);
        // Rendering returns no status itself; a display failure is picked up from the display
        // record after each band.
        return viewer.display.fault;
      });
}

// The same bands with the next one decoded on a second thread into a spare
// set of planes; ran is false when that could not start (no spare planes, no
// thread), before anything was decoded.
PipelineEnd DrawBandsOnTwoThreads(Viewer& viewer, const ScanRoutines& routines) {
  BandBuffers spare;
  if (!AllocateSpareBandBuffers(spare, viewer.bands.layout, viewer.bands.plane_count)) {
    return PipelineEnd{false, std::nullopt};
  }
  // Releases the spare planes on every way out, but only after RunBandPipeline has returned and
  // its callbacks are done with them.
  struct SpareRelease {
    BandBuffers& bands;
    ~SpareRelease() { ReleaseSpareBandBuffers(bands); }
  } release{spare};
  ScanDecoder& decoder = viewer.decoder;
  const McuLayout& layout = viewer.bands.layout;
  return RunBandPipeline(
      layout, viewer.bands, spare,
      [&](int32_t, BandBuffers& set, const std::atomic<bool>& stop) -> Status {
        // With width 100 and mcu_width 16, x runs from 0 to 96: seven MCUs, the last reaching past
        // the right edge.
        for (int32_t x = 0; x < layout.width; x += layout.mcu_width) {
          // Polled before each MCU, so a stop takes effect within a band. Being told to stop is
          // not a fault, hence the empty status.
          if (stop.load(std::memory_order_relaxed)) return std::nullopt;
          routines.decode_mcu(decoder);
          // Tested before the store, so an MCU whose decoding failed never reaches the planes.
          if (decoder.input->fault) return decoder.input->fault;
          routines.store(decoder.blocks, set, x);
        }
        return std::nullopt;
      },
      [&](const BandBuffers& set, int32_t y0) -> Status {
        routines.render(viewer.renderer, set, y0);
        return viewer.display.fault;
      });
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
  SetUpDisplay(renderer, viewer.settings);
  // A failed setup returns before break requests are enabled and the console mode is changed.
  if (viewer.display.fault) return viewer.display.fault;
  EnableBreakRequests();
  SetConsoleMode(viewer.display, fmr_bios::kPictureShownMode);
  return std::nullopt;
}

Status DrawBands(Viewer& viewer, const ScanRoutines& routines, BandThreads threads) {
  // Comes before the thread choice, which reads the decoder's lists_restarts.
  StartScanDecoding(viewer);
  Status fault;
  bool done = false;
  // The restart listing prints while the data is decoded: one thread.
  if (threads == BandThreads::kTwo && !viewer.decoder.lists_restarts &&
      viewer.bands.layout.height > viewer.bands.layout.rows) {
    const PipelineEnd end = DrawBandsOnTwoThreads(viewer, routines);
    done = end.ran;
    fault = end.fault;
  }
  // Also the fallback when the pipeline did not run: nothing was decoded, so the decoder still
  // stands at the start of the scan. A pipeline that ran and failed keeps its fault and is not
  // repeated.
  if (!done) fault = DrawBandsOnOneThread(viewer, routines);
  ReleaseBandBuffers(viewer.bands);
  return fault;
}


Status ConsumeScan(Viewer& viewer) {
  // Tested first, so a greyscale picture is never prescanned, whatever the mode.
  if (!viewer.scan.interleaved) return DrawSingleComponentScan(viewer);
  if (IsGreyMode(viewer.settings.output_mode) || viewer.settings.palette_settled) {
    return DrawInterleavedScan(viewer);
  }
  return PrescanImage(viewer);
}

Status DrawInterleavedScan(Viewer& viewer) {
  if (viewer.frame.component_count != kColorPlanes) {
    return RunFault(fault_text::kUnknownColorSpace);
  }
  if (Status fault = AllocatePlanes(viewer, kColorPlanes)) return fault;
  if (Status fault = StartDrawing(viewer)) return fault;
  return DrawBands(viewer, ChooseInterleavedRoutines(viewer), BandThreadsInForce());
}

Status DrawSingleComponentScan(Viewer& viewer) {
  if (viewer.frame.component_count != 1) return RunFault(fault_text::kNonInterleaveUnsupported);
  // Keeps NeedsSecondPass false, as the grey ramp needs no prescan.
  viewer.settings.palette_settled = true;
  // Must precede AllocatePlanes, which derives the band layout from the frame.
  DecodeOneBlockPerMcu(viewer.frame);
  if (Status fault = AllocatePlanes(viewer, kGreyPlanes)) return fault;
  SetGreyRamp(viewer.settings.palette);
  if (Status fault = StartDrawing(viewer)) return fault;
  return DrawBands(viewer, ChooseSingleComponentRoutines(viewer), BandThreadsInForce());
}

Status PrescanImage(Viewer& viewer) {
  if (viewer.frame.component_count != kColorPlanes) {
    return RunFault(fault_text::kUnknownColorSpace);
  }
  Print(msg::kPrescanNotice);
  if (Status fault = AllocatePlanes(viewer, kColorPlanes)) return fault;
  StartScanDecoding(viewer);
  ColorHistogram& histogram = viewer.palette_work.histogram;
  Status fault = RunBandLoop(
      viewer.decoder, DecodeMcuDc, viewer.bands.layout,
      [&](int32_t) { AccumulateHistogram(viewer.decoder.blocks, viewer.bands.layout, histogram); },
      [](int32_t) -> Status { return std::nullopt; });
  // Released before the fault is looked at, so both outcomes free the planes.
  ReleaseBandBuffers(viewer.bands);
  if (fault) return fault;
  Print(msg::kOptimizeNotice);
  const SelectionInputs inputs{viewer.frame.width, viewer.frame.height, &viewer.options};
  // Fills the palette but leaves palette_settled alone, which is what makes RunPasses read the
  // file again to draw.
  return SelectPalette(viewer.palette_work, inputs, viewer.settings.palette);
}
