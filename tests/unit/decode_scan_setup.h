// Brings the decoder to the first byte of a JPEG file's first scan without
// the scan drivers: the stream readers take the tables (NextMarker reads DHT,
// DQT and DRI on the way), and the frame and scan header bodies are parsed
// here into the frame fields. Header-only, for the decode tests and the
// benchmark alike.
#pragma once

#include <algorithm>
#include <cstdint>

#include "program_state.h"
#include "stream/frame_header.h"
#include "stream/markers.h"
#include "stream/read_buffer.h"

struct ScanGeometry {
  int mcus_across = 0;
  int mcus_down = 0;
  int mcu_width = 0;  // pixels
  int mcu_height = 0;
};

// With the file open as input and the program state cleared: false when the
// file is not SOI, tables, SOF0/SOF1, tables, SOS.
inline bool PrepareFirstScan(ScanGeometry* geometry) {
  DecoderState& d = program.decoder;
  if (ReadByte() != 0xFF || ReadByte() != 0xD8) return false;
  uint8_t code = NextMarker();
  if (code != 0xC0 && code != 0xC1) return false;
  ReadSegmentBody(ReadSegmentLength());
  d.height = static_cast<int16_t>(WordAt(1));
  d.width = static_cast<int16_t>(WordAt(3));
  d.component_count = d.scratch[5];
  if (d.component_count < 1 || d.component_count > 3) return false;
  for (int i = 0; i < d.component_count; ++i) {
    ComponentSpec& c = d.components[i];
    c.component_id = d.scratch[6 + 3 * i];
    c.h = static_cast<int16_t>(d.scratch[7 + 3 * i] >> 4);
    c.v = static_cast<int16_t>(d.scratch[7 + 3 * i] & 15);
    c.quant_selector = d.scratch[8 + 3 * i];
    d.max_h = std::max(d.max_h, c.h);
    d.max_v = std::max(d.max_v, c.v);
  }
  if (NextMarker() != 0xDA) return false;
  ReadSegmentBody(ReadSegmentLength());
  int entries = d.scratch[0];
  if (entries != d.component_count) return false;
  for (int i = 0; i < entries; ++i) {
    ScanComponent& s = d.scan_components[i];
    s.component_id = d.scratch[1 + 2 * i];
    s.dc_selector = static_cast<int16_t>(d.scratch[2 + 2 * i] >> 4);
    s.ac_selector = static_cast<int16_t>(d.scratch[2 + 2 * i] & 15);
    s.component_index = FindComponent(s.component_id);
    if (s.component_index < 0) return false;
  }
  // A single-component scan has one block per MCU (T.81 A.2.2).
  int h = d.component_count == 1 ? 1 : d.max_h;
  int v = d.component_count == 1 ? 1 : d.max_v;
  if (d.component_count == 1) d.components[0].h = d.components[0].v = 1;
  geometry->mcu_width = 8 * h;
  geometry->mcu_height = 8 * v;
  geometry->mcus_across = (d.width + geometry->mcu_width - 1) / geometry->mcu_width;
  geometry->mcus_down = (d.height + geometry->mcu_height - 1) / geometry->mcu_height;
  return true;
}
