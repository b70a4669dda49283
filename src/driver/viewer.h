// The viewer: the one object that owns every stage's records for a run and
// runs the passes. Nothing else holds run state; each stage is handed the
// records it reads and writes.
//
// Who owns what, phase by phase:
// - options: filled by ParseCommandLine, const from then on.
// - settings (RunSettings): the mode in force and the palette; written by the
//   palette file, a ZEPHA segment, palette selection, the greyscale scan and
//   SetUpDisplay's grey ramp; read by the display and the palette file writer.
// - input, frame, scan, tables: the stream stage's; the decoders read them.
// - decoder: the scan decoder's bit reader, predictors and McuBlocks, for
//   the scan being decoded.
// - bands: the band buffers, allocated per scan.
// - renderer, display: the display stage's; map is the inverse colour map
//   the colour renderers read.
// - palette_work: the histogram of the prescan and the candidate list.
#pragma once

#include <string>

#include "common/color_table.h"
#include "common/run_settings.h"
#include "common/viewer_options.h"
#include "decode/band_buffer.h"
#include "decode/scan_decoder.h"
#include "display/fmr_display.h"
#include "display/renderer.h"
#include "palette/palette_work.h"
#include "stream/coding_tables.h"
#include "stream/frame.h"
#include "stream/header_reader.h"
#include "stream/jpeg_input.h"

struct Viewer {
  ViewerOptions options{};
  RunSettings settings{};
  std::string file_name;  // as completed, at most PATH_MAX - 1 bytes

  JpegInput input{};
  Frame frame{};
  ScanHeader scan{};
  CodingTables tables{};
  Pass pass = Pass::kFirst;

  ScanDecoder decoder{};
  BandBuffers bands{};

  Display display{};
  Renderer renderer{};
  InverseColorMap map{};

  PaletteWork palette_work{};

  // The walk of the current pass over the records above.
  HeaderReader HeaderWalk() {
    return HeaderReader{input, frame, scan, tables, settings, options, pass};
  }
};
