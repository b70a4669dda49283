#include "decode/fast_bits.h"

#include "stream/read_buffer.h"

namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;

}  // namespace

void LookupSource::Load() {
  const BitReader& reader = decoder_.bits;
  const int count = reader.count;
  acc_ = count > 0 ? uint64_t{static_cast<uint16_t>(reader.window & kMaskTable[count])}
                         << (64 - count)
                   : 0;
  bits_ = count;
  const ReadBuffer& input = *decoder_.input;
  data_ = input.bytes;
  start_ = input.read_pos;
  pos_ = start_;
  end_ = pos_ + static_cast<uint32_t>(input.bytes_left > 0 ? input.bytes_left : 0);
  if (!FillWord()) Fill();
}

void LookupSource::Fill() {
  while (bits_ <= 56 && pos_ < end_) {
    const uint8_t b = data_[pos_];
    if (b == kMarkerPrefix) {
      // Only a stuffed 0xFF 00 whose zero is buffered too; a marker stops here.
      if (pos_ + 1 >= end_ || data_[pos_ + 1] != 0) return;
      pos_ += 2;
    } else {
      pos_ += 1;
    }
    acc_ |= uint64_t{b} << (56 - bits_);
    bits_ += 8;
  }
}

// The plain reader holds the unread bits of the last byte it took (0 to 7);
// the whole bytes behind them go back to the buffer, each with its stuffed
// zero (a 0x00 right after a 0xFF looked at).
void LookupSource::Store() {
  const int count = bits_ & 7;
  uint32_t q = pos_;
  for (int back = bits_ >> 3; back > 0; --back) {
    --q;
    if (data_[q] == 0 && q > start_ && data_[q - 1] == kMarkerPrefix) --q;
  }
  decoder_.bits.count = static_cast<int16_t>(count);
  decoder_.bits.window = count > 0 ? static_cast<uint16_t>(acc_ >> (64 - count)) : 0;
  ReadBuffer& input = *decoder_.input;
  input.read_pos = static_cast<uint16_t>(q);
  input.bytes_left = static_cast<int16_t>(end_ - q);
}

int16_t LookupSource::SlowDcDifference(const HuffmanTable& table) {
  Store();
  const uint16_t s = DecodeSymbol(decoder_, table);
  int16_t value = 0;
  if (s <= kMaxMagnitudeCategory) value = Extend(ReadBits(decoder_, s), s);
  Load();
  return value;
}

AcCode LookupSource::SlowAc(const HuffmanTable& table) {
  Store();
  const uint16_t symbol = DecodeSymbol(decoder_, table);
  const int size = symbol & 15;
  int16_t value = 0;
  if (size != 0) value = Extend(ReadBits(decoder_, size), size);
  Load();
  return {symbol, value};
}

int LookupSource::SlowSkipAcStep(const HuffmanTable& table, int l) {
  Store();
  const uint16_t symbol = DecodeSymbol(decoder_, table);
  const int size = symbol & 15;
  const int run = symbol >> 4;
  if (size == 0) {
    l = run != 15 ? kBlockSize : l + 16;
  } else {
    ReadBits(decoder_, size);
    l += run + 1;
  }
  Load();
  return l;
}
