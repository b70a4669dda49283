#include "decode/bit_reader.h"

#include <algorithm>
#include <iterator>

#include "messages.h"
#include "platform/os/console.h"
#include "stream/read_buffer.h"

namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kFirstRestartMarker = 0xD0;  // RST0
constexpr uint8_t kLastRestartMarker = 0xD7;   // RST7

// After a fetched 0xFF: drops the stuffed zero byte; anything else is a
// marker inside the data, the input's fault.
inline void DropStuffedByte(ReadBuffer& input) {
  uint8_t code = ReadByte(input);
  if (code != 0) RecordInputFault(input, RunFault(fault_text::kMarkerInData, code));
}

}  // namespace

uint16_t FetchBits(ScanDecoder& decoder, int n) {
  ReadBuffer& input = *decoder.input;
  BitReader& bits = decoder.bits;
  int count = bits.count;
  if (count + 8 >= n) {
    uint8_t b = ReadByte(input);
    bits.window = static_cast<uint16_t>((bits.window << 8) + b);
    if (b == kMarkerPrefix) DropStuffedByte(input);
    count = count + 8 - n;
    bits.count = static_cast<int16_t>(count);
    return static_cast<uint16_t>((bits.window >> count) & kMaskTable[n]);
  }
  // n >= 9 and at most 7 bits in hand: exactly two bytes.
  uint32_t accumulator = bits.window;
  while (n > count) {
    uint8_t b = ReadByte(input);
    accumulator = (accumulator << 8) + b;
    count += 8;
    if (b == kMarkerPrefix) DropStuffedByte(input);
  }
  count -= n;
  bits.count = static_cast<int16_t>(count);
  bits.window = static_cast<uint16_t>(accumulator);
  return static_cast<uint16_t>((accumulator >> count) & kMaskTable[n]);
}

// T.81 B.1.1.2 allows fill bytes 0xFF before any marker; any RST0..RST7 is
// accepted, whatever number was due. After an input fault every byte reads
// as 0, so the search for the marker stops on the fault.
void ProcessRestart(ScanDecoder& decoder) {
  ReadBuffer& input = *decoder.input;
  uint8_t code = ReadByte(input);
  while (code != kMarkerPrefix && !input.fault) code = ReadByte(input);
  while (code == kMarkerPrefix) code = ReadByte(input);
  if (!input.fault && (code < kFirstRestartMarker || code > kLastRestartMarker)) {
    RecordInputFault(input, RunFault(fault_text::kUnexpectedRestart, code));
  }
  if (!input.fault && decoder.lists_restarts) {
    Print(msg::kRestartMarker, code - kFirstRestartMarker);
  }
  decoder.restart_countdown = decoder.tables->restart_interval;
  decoder.bits.count = 0;
  const int components = std::clamp<int>(decoder.frame->component_count, 0,
                                         static_cast<int>(std::size(decoder.dc_predictors)));
  for (int i = 0; i < components; ++i) decoder.dc_predictors[i] = 0;
}
