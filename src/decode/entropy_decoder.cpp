#include "decode/entropy_decoder.h"

#include "messages.h"
#include "stream/read_buffer.h"

namespace {

// After a taken 0xFF: drops the stuffed zero byte; anything else is a
// marker inside the data, the input's fault.
void DropStuffedByte(ReadBuffer& input) {
  const uint8_t code = ReadByte(input);
  if (code != kStuffedZero) {
    const int64_t marker = LastByteOffset(input) - 1;
    RecordInputFault(input, AtByte(marker, RunFault(fault_text::kMarkerInData, code)));
  }
}

// Takes the look-ahead's bytes from the read buffer, then byte after byte
// through ReadByte until at least n (<= 16) bits are in hand, each 0xFF with
// the byte after it; the look-ahead then starts again at the buffer's new
// read position. Called only when the look-ahead holds fewer than n bits
// after a top-up, so every byte looked at is needed by this read.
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
  ahead.start = ahead.pos;
  ahead.end = ahead.pos + static_cast<uint32_t>(input.bytes_left > 0 ? input.bytes_left : 0);
  return ahead;
}

// The slow path's reading: each bit when it is needed, from the look-ahead
// topped up from the buffered bytes, else from the read buffer.
class BitByBit {
 public:
  BitByBit(LookAhead ahead, const uint8_t* data, ReadBuffer& input)
      : ahead_(ahead), data_(data), input_(input) {}

  LookAhead ahead() const { return ahead_; }

  // The top n (1..16) bits, unconsumed.
  uint16_t Peek(int n) {
    if (ahead_.bits < n) ahead_ = TopUp(ahead_, data_);
    if (ahead_.bits < n) ahead_ = FetchBytes(ahead_, input_, n);
    return static_cast<uint16_t>(ahead_.acc >> (64 - n));
  }

  void Consume(int n) {
    ahead_.acc <<= n;
    ahead_.bits -= n;
  }

  uint16_t Bits(int n) {
    if (n == 0) return 0;
    const uint16_t v = Peek(n);
    Consume(n);
    return v;
  }

  // From the shortest code length on, the first length whose code value is
  // below maxcode ends the code; none within 16 bits gives symbol 0.
  uint16_t Code(const HuffmanTable& table) {
    for (int k = table.min_length_minus_1 & (kMaxCodeLength - 1);; ++k) {
      const uint16_t code = Peek(k + 1);
      if (table.maxcode[k] > code) {
        Consume(k + 1);
        return SymbolOfCode(table, code, k);
      }
      if (k == kMaxCodeLength - 1) {
        Consume(kMaxCodeLength);
        return 0;
      }
    }
  }

 private:
  LookAhead ahead_;
  const uint8_t* data_;
  ReadBuffer& input_;
};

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

SlowRead SlowBits(LookAhead ahead, const uint8_t* data, ReadBuffer& input, int n) {
  BitByBit reader(ahead, data, input);
  const uint16_t v = reader.Bits(n);
  return {reader.ahead(), 0, static_cast<int16_t>(v)};
}

SlowRead SlowCode(LookAhead ahead, const uint8_t* data, ReadBuffer& input,
                  const HuffmanTable& table, CodeValue value) {
  BitByBit reader(ahead, data, input);
  const uint16_t symbol = reader.Code(table);
  int s = 0;
  if (value == CodeValue::kAcSize) s = symbol & 15;
  if (value == CodeValue::kDcCategory) s = symbol <= kMaxMagnitudeCategory ? symbol : 0;
  const int16_t extended = Extend(reader.Bits(s), s);
  return {reader.ahead(), symbol, extended};
}
