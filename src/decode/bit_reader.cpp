#include "decode/bit_reader.h"

#include <algorithm>
#include <iterator>

#include "driver/termination.h"
#include "messages.h"
#include "platform/os/console.h"
#include "stream/read_buffer.h"

namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kFirstRestartMarker = 0xD0;  // RST0
constexpr uint8_t kLastRestartMarker = 0xD7;   // RST7
constexpr int kRestartListingLevel = 5;

// After a fetched 0xFF: drops the stuffed zero byte, or ends the run at a
// marker inside the data.
[[noreturn]] void FailMarkerInData(uint8_t code) {
  Print(msg::kMarkerInData, code);
  FailRun(3);
}

inline void DropStuffedByte() {
  uint8_t code = ReadByte();
  if (code != 0) FailMarkerInData(code);
}

}  // namespace

uint16_t FetchBits(int n) {
  DecoderState& d = program.decoder;
  int count = d.bit_count;
  if (count + 8 >= n) {
    uint8_t b = ReadByte();
    d.bit_window = static_cast<uint16_t>((d.bit_window << 8) + b);
    if (b == kMarkerPrefix) DropStuffedByte();
    count = count + 8 - n;
    d.bit_count = static_cast<int16_t>(count);
    return static_cast<uint16_t>((d.bit_window >> count) & kMaskTable[n]);
  }
  // n >= 9 and at most 7 bits in hand: exactly two bytes.
  uint32_t accumulator = d.bit_window;
  while (n > count) {
    uint8_t b = ReadByte();
    accumulator = (accumulator << 8) + b;
    count += 8;
    if (b == kMarkerPrefix) DropStuffedByte();
  }
  count -= n;
  d.bit_count = static_cast<int16_t>(count);
  d.bit_window = static_cast<uint16_t>(accumulator);
  return static_cast<uint16_t>((accumulator >> count) & kMaskTable[n]);
}

// T.81 B.1.1.2 allows fill bytes 0xFF before any marker; any RST0..RST7 is
// accepted, whatever number was due.
void ProcessRestart() {
  DecoderState& d = program.decoder;
  uint8_t code = ReadByte();
  while (code != kMarkerPrefix) code = ReadByte();
  while (code == kMarkerPrefix) code = ReadByte();
  if (code < kFirstRestartMarker || code > kLastRestartMarker) {
    Print(msg::kUnexpectedRestart, code);
    FailRun(3);
  }
  if (program.options.info_level >= kRestartListingLevel) {
    Print(msg::kRestartMarker, code - kFirstRestartMarker);
  }
  d.restart_countdown = d.restart_interval;
  d.bit_count = 0;
  int components = std::clamp<int>(d.component_count, 0, static_cast<int>(std::size(d.components)));
  for (int i = 0; i < components; ++i) d.components[i].dc_predictor = 0;
}
