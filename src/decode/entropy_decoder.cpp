#include "decode/entropy_decoder.h"

#include "messages.h"
#include "stream/read_buffer.h"

namespace {

// After a taken 0xFF: drops the stuffed zero byte; anything else is a
// marker inside the data, the input's fault.
void DropStuffedByte(ReadBuffer& input) {
  const uint8_t code = ReadByte(input);
  if (code != kStuffedZero) RecordInputFault(input, RunFault(fault_text::kMarkerInData, code));
}

}  // namespace

LookAhead TopUpBytes(LookAhead ahead, const uint8_t* data) {
  while (ahead.bits <= 56 && ahead.pos < ahead.end) {
    const uint8_t b = data[ahead.pos];
    if (b == kMarkerPrefix) {
      // Only a stuffed 0xFF 00 whose zero is buffered too; a marker stops here.
      if (ahead.pos + 1 >= ahead.end || data[ahead.pos + 1] != kStuffedZero) return ahead;
      ahead.pos += 2;
    } else {
      ahead.pos += 1;
    }
    ahead.acc |= uint64_t{b} << (56 - ahead.bits);
    ahead.bits += 8;
  }
  return ahead;
}

LookAhead FetchBytes(LookAhead ahead, ReadBuffer& input, int n) {
  input.read_pos = static_cast<uint16_t>(ahead.pos);
  input.bytes_left = static_cast<int16_t>(ahead.end - ahead.pos);
  while (ahead.bits < n) {
    const uint8_t b = ReadByte(input);
    ahead.acc |= uint64_t{b} << (56 - ahead.bits);
    ahead.bits += 8;
    if (b == kMarkerPrefix) DropStuffedByte(input);
  }
  ahead.pos = input.read_pos;
  ahead.end = ahead.pos + static_cast<uint32_t>(input.bytes_left > 0 ? input.bytes_left : 0);
  return ahead;
}
