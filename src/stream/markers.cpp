#include "stream/header_reader.h"

#include "common/marker_codes.h"
#include "messages.h"
#include "platform/os/console.h"
#include "stream/app_segments.h"
#include "stream/frame_header.h"
#include "stream/read_buffer.h"
#include "stream/table_segments.h"

namespace {

bool ListsMarkers(const HeaderReader& reader) { return reader.options.info_level >= 2; }

// Reads up to the next 0xFF; the bytes before it are passed over. Stops at
// an input fault.
void SkipToMarkerPrefix(ReadBuffer& buffer) {
  while (ReadByte(buffer) != kMarkerPrefix) {
    if (buffer.fault) return;
  }
}

// The first FF D8 of a pass. In FF FF D8 the second FF is taken as the byte
// after the first, so that pair is not a start of image.
Status FindStartOfImage(ReadBuffer& buffer) {
  for (;;) {
    SkipToMarkerPrefix(buffer);
    if (buffer.fault) return buffer.fault;
    uint8_t code = ReadByte(buffer);
    if (buffer.fault) return buffer.fault;
    if (code == kSoi) return {};
  }
}

// The table, application and comment markers: NextMarker reads their
// segments on its way.
bool IsSegmentMarker(uint8_t code) {
  switch (code) {
    case kDht:
    case kDqt:
    case kDnl:
    case kDri:
    case kApp0:
    case kApp9:
    case kCom: return true;
    default: return code > kApp0 && code <= kApp15;
  }
}

Status ReadSegmentOfMarker(HeaderReader& reader, uint8_t code) {
  switch (code) {
    case kDht: return ReadDht(reader);
    case kDqt: return ReadDqt(reader);
    case kDnl: return ReadDnl(reader);
    case kDri: return ReadDri(reader);
    case kApp0: return ReadApp0(reader);
    case kApp9: return ReadApp9(reader);
    case kCom: return ReadCom(reader);
    default:  // APP1 to APP15 but APP9
      SkipSegment(reader.input);
      return reader.input.buffer.fault;
  }
}

// The markers that NextMarker hands to its caller: SOFn (not DHT, JPG or
// DAC), RST0 to RST7, SOI, EOI and SOS.
bool IsReturnedMarker(uint8_t code) {
  return IsFrameMarker(code) || (code >= kRst0 && code <= kSos);
}

// The first marker that the walk returns must start a frame or end the image.
WalkResult DispatchFirstMarker(HeaderReader& reader, uint8_t code) {
  const int64_t marker_offset = LastByteOffset(reader.input.buffer) - 1;
  switch (code) {
    case kSof0: return ReadFrameHeader(reader, false);
    case kSof1: return ReadFrameHeader(reader, true);
    case kSof2:
    case kSof3:
    case kSof5:
    case kSof6:
    case kSof7:
      return {WalkEnd::kScan,
              AtByte(marker_offset, RunFault(fault_text::kUnsupportedFormat, code))};
    case kEoi: Print("%s", msg::kNoImage); return {WalkEnd::kNoImage, {}};
    default:
      return {WalkEnd::kScan, AtByte(marker_offset, RunFault(fault_text::kFrameNotFound, code))};
  }
}

}  // namespace

WalkResult ReadHeadersToScan(HeaderReader& reader) {
  if (Status fault = FindStartOfImage(reader.input.buffer)) return {WalkEnd::kScan, fault};
  if (ListsMarkers(reader)) Print("%s", msg::kSoi);
  NextMarkerResult first = NextMarker(reader);
  if (first.fault) return {WalkEnd::kScan, first.fault};
  return DispatchFirstMarker(reader, first.code);
}

Status FinishPass(HeaderReader& reader) {
  if (reader.input.buffer.bytes_left <= 0) return {};
  NextMarkerResult next = NextMarker(reader);
  if (next.fault) return next.fault;
  if (next.code == kEoi && ListsMarkers(reader)) Print("%s", msg::kEoi);
  return {};
}

NextMarkerResult NextMarker(HeaderReader& reader) {
  ReadBuffer& buffer = reader.input.buffer;
  for (;;) {
    SkipToMarkerPrefix(buffer);
    if (buffer.fault) return {0, buffer.fault};
    uint8_t code = ReadByte(buffer);
    if (buffer.fault) return {0, buffer.fault};
    if (IsSegmentMarker(code)) {
      if (Status fault = ReadSegmentOfMarker(reader, code)) return {code, fault};
      continue;
    }
    if (IsReturnedMarker(code)) return {code, {}};
    // Also a fill byte: FF FF C4 is refused as marker FF.
    return {code, AtByte(LastByteOffset(buffer) - 1, RunFault(fault_text::kUnknownMarker, code))};
  }
}
