#include "stream/frame_header.h"

#include <algorithm>

#include "decode/scan_drivers.h"
#include "driver/termination.h"
#include "messages.h"
#include "palette/prescan.h"
#include "platform/os/console.h"
#include "stream/markers.h"
#include "stream/read_buffer.h"

namespace {

constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr int kMaxComponents = 4;

bool InSecondPass() { return program.decoder.pass > 1; }

// Frame header body: P, Y (2), X (2), Nf, then Nf times Ci, Hi Vi, Tqi
// (ITU-T T.81 B.2.2).
constexpr uint16_t kFrameFixedBytes = 6;
constexpr uint16_t kFrameComponentBytes = 3;

void ValidateFramePrecision(bool extended) {
  uint8_t precision = program.decoder.scratch[0];
  if (precision == 8) return;
  if (!extended) RefuseJpegData(msg::kBadPrecision, precision);
  Print("%s", msg::kTwelveBitPrecision);
  FailRun(kJpegDataFault);
}

void ReadFrameSize() {
  DecoderState& d = program.decoder;
  d.height = static_cast<int16_t>(WordAt(1));
  d.width = static_cast<int16_t>(WordAt(3));
  if (d.height <= 0 || d.width <= 0) {
    Print(msg::kBadImageSize, d.width, d.height);
    FailRun(kJpegDataFault);
  }
}

// One component from its three bytes; the checks in the order h, v, Tq.
void ReadFrameComponent(int16_t i) {
  DecoderState& d = program.decoder;
  const uint8_t* bytes = d.scratch + kFrameFixedBytes + kFrameComponentBytes * i;
  ComponentSpec& c = d.components[i];
  c.component_id = bytes[0];
  c.h = static_cast<int16_t>(bytes[1] >> 4);
  c.v = static_cast<int16_t>(bytes[1] & 0x0F);
  c.quant_selector = bytes[2];
  if (c.h < 1 || c.h > 4) RefuseJpegData(msg::kBadHorizontalRatio, c.h);
  if (c.v < 1 || c.v > 4) RefuseJpegData(msg::kBadVerticalRatio, c.v);
  if (c.quant_selector > 3) RefuseJpegData(msg::kBadQuantId, c.quant_selector);
  d.max_h = std::max(d.max_h, c.h);
  d.max_v = std::max(d.max_v, c.v);
}

void ReadFrameComponents(uint16_t b) {
  DecoderState& d = program.decoder;
  d.component_count = d.scratch[5];
  if (d.component_count > kMaxComponents) {
    RefuseJpegData(msg::kTooManyComponents, d.component_count);
  }
  if (b < kFrameFixedBytes + kFrameComponentBytes * d.component_count) {
    RefuseJpegData(msg::kSofTooShort, b);
  }
  d.max_h = 0;
  d.max_v = 0;
  for (int16_t i = 0; i < d.component_count; ++i) ReadFrameComponent(i);
}

void ListFrame(bool extended) {
  const DecoderState& d = program.decoder;
  int16_t level = program.options.info_level;
  if (level < 2) {
    Print(msg::kShortImageSize, d.width, d.height);
    return;
  }
  Print("%s", extended ? msg::kSof1Line : msg::kSof0Line);
  Print(msg::kFrameSize, d.width, d.height);
  Print(msg::kFrameComponents, d.component_count);
  if (level < 3) return;
  for (int16_t i = 0; i < d.component_count; ++i) {
    const ComponentSpec& c = d.components[i];
    Print(msg::kFrameComponent, c.component_id, c.quant_selector, c.h, c.v);
  }
  Print(msg::kFrameMaxSampling, d.max_h, d.max_v);
}

// First pass: validate, store and list the frame header in scratch.
void ParseFrameHeader(bool extended, uint16_t b) {
  // A body too short for the fixed fields is refused before any is read.
  if (b < kFrameFixedBytes) RefuseJpegData(msg::kSofTooShort, b);
  ValidateFramePrecision(extended);
  ReadFrameSize();
  ReadFrameComponents(b);
  ListFrame(extended);
}

// Scan header body: Ns, then Ns times Cs, Td Ta, then Ss, Se, Ah Al
// (ITU-T T.81 B.2.3; the last three are not read).
constexpr uint16_t kScanFixedBytes = 1;
constexpr uint16_t kScanEntryBytes = 2;

bool HuffmanTableDefined(const HuffmanTable* tables, int16_t number) {
  return number < 2 && tables[number].defined != 0;
}

// One entry from its two bytes; the checks in the order DC table, AC table,
// component, quantisation table.
void ReadScanEntry(int16_t i) {
  DecoderState& d = program.decoder;
  const uint8_t* bytes = d.scratch + kScanFixedBytes + kScanEntryBytes * i;
  ScanComponent& s = d.scan_components[i];
  s.component_id = bytes[0];
  s.dc_selector = static_cast<int16_t>(bytes[1] >> 4);
  s.ac_selector = static_cast<int16_t>(bytes[1] & 0x0F);
  if (!HuffmanTableDefined(d.dc_tables, s.dc_selector)) {
    RefuseJpegData(msg::kUndefinedDcTable, s.dc_selector);
  }
  if (!HuffmanTableDefined(d.ac_tables, s.ac_selector)) {
    RefuseJpegData(msg::kUndefinedAcTable, s.ac_selector);
  }
  s.component_index = FindComponent(s.component_id);
  if (s.component_index < 0) RefuseJpegData(msg::kUndefinedComponent, s.component_id);
  int16_t quant = d.components[s.component_index].quant_selector;
  if (d.quant_tables[quant].defined == 0) RefuseJpegData(msg::kUndefinedQuant, quant);
}

void ListScan(int16_t entries) {
  int16_t level = program.options.info_level;
  if (level < 2) return;
  Print("%s", msg::kSosLine);
  if (level < 3) return;
  Print(msg::kScanCount, entries);
  for (int16_t i = 0; i < entries; ++i) {
    const ScanComponent& s = program.decoder.scan_components[i];
    Print(msg::kScanComponent, s.component_id, s.dc_selector, s.ac_selector);
  }
}

// First pass: validate, store and list the scan header in scratch.
void ParseScanHeader(uint16_t b) {
  if (b < kScanFixedBytes) RefuseJpegData(msg::kSosTooShort, b);
  int16_t entries = program.decoder.scratch[0];
  if (entries > kMaxComponents) RefuseJpegData(msg::kTooManyScans, entries);
  // A scan without entries would leave the scan drivers tables that no
  // check has seen.
  if (entries == 0) RefuseJpegData(msg::kBadScanCount, entries);
  if (b < kScanFixedBytes + kScanEntryBytes * entries) RefuseJpegData(msg::kSosTooShort, b);
  for (int16_t i = 0; i < entries; ++i) ReadScanEntry(i);
  ListScan(entries);
}

// An interleaved scan of a colour frame is drawn when the palette is settled
// or no palette is needed; otherwise it is prescanned to choose one. Every
// other scan goes to the single-component driver, which takes greyscale
// frames only.
void HandOverScan(int16_t entries) {
  const DecoderState& d = program.decoder;
  bool list = program.options.info_level >= 3 && !InSecondPass();
  if (entries == d.component_count && d.component_count > 1) {
    if (list) Print("%s", msg::kInterleave);
    int16_t mode = program.options.output_mode;
    if (mode == kModeMonochrome || mode == kModePreview || d.palette_present != 0) {
      RunInterleavedScan();
    } else {
      PrescanImage();
    }
    return;
  }
  if (list) Print("%s", msg::kNonInterleave);
  RunSingleComponentScan();
}

}  // namespace

void ReadFrameHeader(bool extended) {
  uint16_t b = ReadParsedSegment(msg::kSofTooLong);
  if (!InSecondPass()) ParseFrameHeader(extended, b);
  // Tables between the frame and the scan header are read on the way.
  uint8_t code = NextMarker();
  if (code == kEoi) {
    Print("%s", msg::kNoScan);
    return;
  }
  if (code != kSos) RefuseJpegData(msg::kUnexpectedMarker, code);
  ReadScanHeader();
}

void ReadScanHeader() {
  uint16_t b = ReadParsedSegment(msg::kSosTooLong);
  if (!InSecondPass()) ParseScanHeader(b);
  // Ns stays in scratch for the hand-over, in both passes.
  HandOverScan(program.decoder.scratch[0]);
}

int16_t FindComponent(int16_t component_id) {
  const DecoderState& d = program.decoder;
  for (int16_t i = 0; i < d.component_count; ++i) {
    if (d.components[i].component_id == component_id) return i;
  }
  return -1;
}
