#include "stream/markers.h"

#include "driver/termination.h"
#include "messages.h"
#include "platform/os/console.h"
#include "stream/app_segments.h"
#include "stream/frame_header.h"
#include "stream/read_buffer.h"
#include "stream/table_segments.h"

namespace {

constexpr uint8_t kSof0 = 0xC0;
constexpr uint8_t kSof1 = 0xC1;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;

bool ListsMarkers() { return program.options.info_level >= 2; }

// Reads up to the next 0xFF; the bytes before it are passed over.
void SkipToMarkerPrefix() {
  while (ReadByte() != 0xFF) {
  }
}

// Step 1 of a pass: the first FF D8. In FF FF D8 the second FF is taken as
// the byte after the first, so that pair is not a start of image.
void FindStartOfImage() {
  for (;;) {
    SkipToMarkerPrefix();
    if (ReadByte() == kSoi) return;
  }
}

// Reads the segment of a table, application or comment marker; false for a
// code that is not one.
bool ReadSegmentOfMarker(uint8_t code) {
  switch (code) {
    case 0xC4: ReadDht(); return true;
    case 0xDB: ReadDqt(); return true;
    case 0xDC: ReadDnl(); return true;
    case 0xDD: ReadDri(); return true;
    case 0xE0: ReadApp0(); return true;
    case 0xE9: ReadApp9(); return true;
    case 0xFE: ReadCom(); return true;
    default: break;
  }
  if (code >= 0xE1 && code <= 0xEF) {  // APP1 to APP15 but APP9
    SkipSegment();
    return true;
  }
  return false;
}

// The markers that NextMarker hands to its caller: SOFn (not DHT, JPG or
// DAC), RST0 to RST7, SOI, EOI and SOS.
bool IsReturnedMarker(uint8_t code) {
  bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
  return frame || (code >= 0xD0 && code <= 0xDA);
}

// Step 4 of a pass: the first marker that the walk returns must start a
// frame or end the image.
void DispatchFirstMarker(uint8_t code) {
  switch (code) {
    case kSof0: ReadFrameHeader(false); return;
    case kSof1: ReadFrameHeader(true); return;
    case 0xC2:
    case 0xC3:
    case 0xC5:
    case 0xC6:
    case 0xC7: RefuseJpegData(msg::kUnsupportedFormat, code);
    case kEoi: Print("%s", msg::kNoImage); return;
    default: RefuseJpegData(msg::kFrameNotFound, code);
  }
}

}  // namespace

void DecodeFile() {
  FindStartOfImage();
  if (ListsMarkers()) Print("%s", msg::kSoi);
  DispatchFirstMarker(NextMarker());
  // Only one scan is decoded: what follows it is looked at for EOI alone,
  // and only when the buffer still holds bytes.
  if (program.decoder.bytes_left > 0 && NextMarker() == kEoi && ListsMarkers()) {
    Print("%s", msg::kEoi);
  }
}

uint8_t NextMarker() {
  for (;;) {
    SkipToMarkerPrefix();
    uint8_t code = ReadByte();
    if (ReadSegmentOfMarker(code)) continue;
    if (IsReturnedMarker(code)) return code;
    // Also a fill byte: FF FF C4 is refused as marker FF.
    RefuseJpegData(msg::kUnknownMarker, code);
  }
}
