// Brings the decoder to the first byte of a JPEG file's first scan without
// the driver: the stream stage's marker walk (ReadHeadersToScan) reads the
// tables, the frame and the scan header into local records, and the scan
// decoder is started on them. Header-only, for the decode tests and the
// benchmark alike.
#pragma once

#include <cstdint>

#include "common/run_settings.h"
#include "common/viewer_options.h"
#include "decode/mcu_layout.h"
#include "decode/scan_decoder.h"
#include "stream/coding_tables.h"
#include "stream/frame.h"
#include "stream/header_reader.h"
#include "stream/jpeg_input.h"

// What the walk reads into; the options at their zero values (nothing
// listed).
struct ScanRecords {
  JpegInput input{};
  Frame frame{};
  ScanHeader scan{};
  CodingTables tables{};
  RunSettings settings{};
  ViewerOptions options{};
};

struct ScanGeometry {
  McuLayout layout{};
  int mcus_across = 0;
  int mcus_down = 0;
  int mcu_width = 0;  // pixels
  int mcu_height = 0;
};

// With the file open as records.input.buffer: false unless the walk reaches
// the scan header without a fault and the scan codes every component (1 to
// 3) of the frame. A one-component scan is decoded one block per MCU.
inline bool PrepareFirstScan(ScanRecords& records, ScanDecoder& decoder, ScanGeometry* geometry) {
  HeaderReader reader{records.input, records.frame,    records.scan, records.tables,
                      records.settings, records.options, Pass::kFirst};
  const WalkResult walk = ReadHeadersToScan(reader);
  if (walk.fault || walk.end != WalkEnd::kScan) return false;
  const Frame& frame = records.frame;
  if (frame.component_count < 1 || frame.component_count > 3) return false;
  if (records.scan.entry_count != frame.component_count) return false;
  if (frame.component_count == 1) DecodeOneBlockPerMcu(records.frame);
  StartScanDecoder(decoder, records.input.buffer, records.frame, records.scan, records.tables,
                   false);
  geometry->layout = LayoutOfFrame(records.frame);
  geometry->mcu_width = geometry->layout.mcu_width;
  geometry->mcu_height = geometry->layout.rows;
  geometry->mcus_across = (frame.width + geometry->mcu_width - 1) / geometry->mcu_width;
  geometry->mcus_down = (frame.height + geometry->mcu_height - 1) / geometry->mcu_height;
  return true;
}
