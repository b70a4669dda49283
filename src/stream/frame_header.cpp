#include "stream/frame_header.h"

#include <algorithm>

#include "common/marker_codes.h"
#include "messages.h"
#include "platform/os/console.h"
#include "stream/read_buffer.h"

namespace {

bool InSecondPass(const HeaderReader& reader) { return reader.pass == Pass::kSecond; }

int16_t InfoLevel(const HeaderReader& reader) { return reader.options.info_level; }

// Frame header body: P, Y (2), X (2), Nf, then Nf times Ci, Hi Vi, Tqi
// (ITU-T T.81 B.2.2).
constexpr uint16_t kFrameFixedBytes = 6;
constexpr uint16_t kFrameComponentBytes = 3;
// Where the fields lie in the body.
constexpr int kPrecisionAt = 0;
constexpr int kHeightAt = 1;
constexpr int kWidthAt = 3;
constexpr int kComponentCountAt = 5;

Status ValidateFramePrecision(const JpegInput& input, bool extended) {
  uint8_t precision = input.body.bytes[kPrecisionAt];
  if (precision == 8) return {};
  const FaultText& text = extended ? fault_text::kTwelveBitPrecision : fault_text::kBadPrecision;
  return AtBodyByte(input, kPrecisionAt, RunFault(text, precision));
}

Status ReadFrameSize(const JpegInput& input, Frame& frame) {
  frame.height = static_cast<int16_t>(WordAt(input.body, kHeightAt));
  frame.width = static_cast<int16_t>(WordAt(input.body, kWidthAt));
  if (frame.height <= 0 || frame.width <= 0) {
    return AtBodyByte(input, frame.height <= 0 ? kHeightAt : kWidthAt,
                      RunFault(fault_text::kBadImageSize, frame.width, frame.height));
  }
  return {};
}

// One component from its three bytes; the checks in the order h, v, Tq.
Status ReadFrameComponent(const JpegInput& input, Frame& frame, int16_t i) {
  const int at = kFrameFixedBytes + kFrameComponentBytes * i;
  const uint8_t* bytes = input.body.bytes + at;
  ComponentSpec& c = frame.components[i];
  c.component_id = bytes[0];
  c.h = static_cast<int16_t>(bytes[1] >> 4);
  c.v = static_cast<int16_t>(bytes[1] & 0x0F);
  c.quant_selector = bytes[2];
  if (c.h < 1 || c.h > kMaxSamplingFactor) {
    return AtBodyByte(input, at + 1, RunFault(fault_text::kBadHorizontalRatio, c.h));
  }
  if (c.v < 1 || c.v > kMaxSamplingFactor) {
    return AtBodyByte(input, at + 1, RunFault(fault_text::kBadVerticalRatio, c.v));
  }
  if (c.quant_selector > 3) {
    return AtBodyByte(input, at + 2, RunFault(fault_text::kBadQuantId, c.quant_selector));
  }
  frame.max_h = std::max(frame.max_h, c.h);
  frame.max_v = std::max(frame.max_v, c.v);
  return {};
}

Status ReadFrameComponents(const JpegInput& input, Frame& frame, uint16_t b) {
  frame.component_count = input.body.bytes[kComponentCountAt];
  if (frame.component_count > kMaxComponents) {
    return AtBodyByte(input, kComponentCountAt,
                      RunFault(fault_text::kTooManyComponents, frame.component_count));
  }
  if (b < kFrameFixedBytes + kFrameComponentBytes * frame.component_count) {
    return AtLengthWord(input, RunFault(fault_text::kSofTooShort, b));
  }
  frame.max_h = 0;
  frame.max_v = 0;
  for (int16_t i = 0; i < frame.component_count; ++i) {
    if (Status fault = ReadFrameComponent(input, frame, i)) return fault;
  }
  return {};
}

void ListFrame(const HeaderReader& reader, bool extended) {
  const Frame& frame = reader.frame;
  int16_t level = InfoLevel(reader);
  if (level < 2) {
    Print(msg::kShortImageSize, frame.width, frame.height);
    return;
  }
  Print("%s", extended ? msg::kSof1Line : msg::kSof0Line);
  Print(msg::kFrameSize, frame.width, frame.height);
  Print(msg::kFrameComponents, frame.component_count);
  if (level < 3) return;
  for (int16_t i = 0; i < frame.component_count; ++i) {
    const ComponentSpec& c = frame.components[i];
    Print(msg::kFrameComponent, c.component_id, c.quant_selector, c.h, c.v);
  }
  Print(msg::kFrameMaxSampling, frame.max_h, frame.max_v);
}

// First pass: validate, store and list the frame header of the body.
Status ParseFrameHeader(HeaderReader& reader, bool extended, uint16_t b) {
  const JpegInput& input = reader.input;
  // A body too short for the fixed fields is refused before any is read.
  if (b < kFrameFixedBytes) return AtLengthWord(input, RunFault(fault_text::kSofTooShort, b));
  if (Status fault = ValidateFramePrecision(input, extended)) return fault;
  if (Status fault = ReadFrameSize(input, reader.frame)) return fault;
  if (Status fault = ReadFrameComponents(input, reader.frame, b)) return fault;
  ListFrame(reader, extended);
  return {};
}

// Scan header body: Ns, then Ns times Cs, Td Ta, then Ss, Se, Ah Al
// (ITU-T T.81 B.2.3; the last three are not read).
constexpr uint16_t kScanFixedBytes = 1;
constexpr uint16_t kScanEntryBytes = 2;

bool HuffmanTableDefined(const HuffmanTable* tables, int16_t number) {
  return number < 2 && tables[number].defined;
}

// One entry from its two bytes; the checks in the order DC table, AC table,
// component, quantisation table.
Status ReadScanEntry(HeaderReader& reader, int16_t i) {
  const CodingTables& tables = reader.tables;
  const JpegInput& input = reader.input;
  const int at = kScanFixedBytes + kScanEntryBytes * i;
  const uint8_t* bytes = input.body.bytes + at;
  ScanComponent& s = reader.scan.entries[i];
  s.component_id = bytes[0];
  s.dc_selector = static_cast<int16_t>(bytes[1] >> 4);
  s.ac_selector = static_cast<int16_t>(bytes[1] & 0x0F);
  if (!HuffmanTableDefined(tables.dc_tables, s.dc_selector)) {
    return AtBodyByte(input, at + 1, RunFault(fault_text::kUndefinedDcTable, s.dc_selector));
  }
  if (!HuffmanTableDefined(tables.ac_tables, s.ac_selector)) {
    return AtBodyByte(input, at + 1, RunFault(fault_text::kUndefinedAcTable, s.ac_selector));
  }
  s.component_index = FindComponent(reader.frame, s.component_id);
  if (s.component_index < 0) {
    return AtBodyByte(input, at, RunFault(fault_text::kUndefinedComponent, s.component_id));
  }
  int16_t quant = reader.frame.components[s.component_index].quant_selector;
  if (!tables.quant_tables[quant].defined) {
    return AtBodyByte(input, at, RunFault(fault_text::kUndefinedQuant, quant));
  }
  return {};
}

void ListScan(const HeaderReader& reader, int16_t entries) {
  int16_t level = InfoLevel(reader);
  if (level < 2) return;
  Print("%s", msg::kSosLine);
  if (level < 3) return;
  Print(msg::kScanCount, entries);
  for (int16_t i = 0; i < entries; ++i) {
    const ScanComponent& s = reader.scan.entries[i];
    Print(msg::kScanComponent, s.component_id, s.dc_selector, s.ac_selector);
  }
}

// First pass: validate, store and list the scan header of the body.
Status ParseScanHeader(HeaderReader& reader, uint16_t b) {
  const JpegInput& input = reader.input;
  if (b < kScanFixedBytes) return AtLengthWord(input, RunFault(fault_text::kSosTooShort, b));
  int16_t entries = input.body.bytes[0];
  if (entries > kMaxComponents) {
    return AtBodyByte(input, 0, RunFault(fault_text::kTooManyScans, entries));
  }
  // A scan without entries would leave the scan decoder tables that no
  // check has seen.
  if (entries == 0) return AtBodyByte(input, 0, RunFault(fault_text::kBadScanCount, entries));
  if (b < kScanFixedBytes + kScanEntryBytes * entries) {
    return AtLengthWord(input, RunFault(fault_text::kSosTooShort, b));
  }
  for (int16_t i = 0; i < entries; ++i) {
    if (Status fault = ReadScanEntry(reader, i)) return fault;
  }
  ListScan(reader, entries);
  return {};
}

}  // namespace

WalkResult ReadFrameHeader(HeaderReader& reader, bool extended) {
  ParsedSegment segment = ReadParsedSegment(reader.input, fault_text::kSofTooLong);
  if (segment.fault) return {WalkEnd::kScan, segment.fault};
  if (!InSecondPass(reader)) {
    if (Status fault = ParseFrameHeader(reader, extended, segment.length)) {
      return {WalkEnd::kScan, fault};
    }
  }
  // Tables between the frame and the scan header are read on the way.
  NextMarkerResult next = NextMarker(reader);
  if (next.fault) return {WalkEnd::kScan, next.fault};
  if (next.code == kEoi) {
    Print("%s", msg::kNoScan);
    return {WalkEnd::kNoScan, {}};
  }
  if (next.code != kSos) {
    return {WalkEnd::kScan, AtByte(LastByteOffset(reader.input.buffer) - 1,
                                   RunFault(fault_text::kUnexpectedMarker, next.code))};
  }
  return {WalkEnd::kScan, ReadScanHeader(reader)};
}

Status ReadScanHeader(HeaderReader& reader) {
  ParsedSegment segment = ReadParsedSegment(reader.input, fault_text::kSosTooLong);
  if (segment.fault) return segment.fault;
  if (!InSecondPass(reader)) {
    if (Status fault = ParseScanHeader(reader, segment.length)) return fault;
  }
  // Ns of this pass's header, in both passes; the entries are the first
  // pass's. A scan of every component of a colour frame is interleaved.
  ScanHeader& scan = reader.scan;
  const Frame& frame = reader.frame;
  scan.entry_count = reader.input.body.bytes[0];
  scan.interleaved = scan.entry_count == frame.component_count && frame.component_count > 1;
  if (InfoLevel(reader) >= 3 && !InSecondPass(reader)) {
    Print("%s", scan.interleaved ? msg::kInterleave : msg::kNonInterleave);
  }
  return {};
}

int16_t FindComponent(const Frame& frame, int16_t component_id) {
  for (int16_t i = 0; i < frame.component_count; ++i) {
    if (frame.components[i].component_id == component_id) return i;
  }
  return -1;
}
