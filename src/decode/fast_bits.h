// The peek-and-lookup bit source: the MCU decoders' fast twin of the plain
// bit reader (bit_reader.h, huffman.h), giving the same values from the same
// bits and leaving the same records behind.
//
// Contract:
// - A LookupSource lives for one MCU: made after RestartCheck, it takes the
//   bit reader's unread bits and looks ahead into the bytes already in the
//   read buffer (read_pos .. read_pos + bytes_left) without taking them;
//   Finish gives back every byte looked at but not needed, so the bit
//   reader's count and the read buffer's read_pos and bytes_left are exactly
//   what the plain reader leaves after the same reads.
// - The look-ahead stops at the end of the buffered bytes and before any
//   0xFF that is not followed, within them, by a stuffed 0x00: it never
//   refills the buffer and never passes a marker.
// - A read that needs more bits than the look-ahead holds (at the end of the
//   buffer, before a marker, after an input fault) goes to the plain reader
//   for that one symbol or value: the refill, its messages, the marker-in-data
//   fault and the zero bits after a fault all come from there, at the same
//   read as in the plain decoders.
// - Codes and values that lie within the next kFastLookupBits bits come from
//   HuffmanTable::fast and ::skip in one step; longer codes are completed
//   from the look-ahead bits against maxcode as DecodeLongerCode does.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "decode/bit_reader.h"
#include "decode/huffman.h"
#include "decode/scan_decoder.h"
#include "stream/coding_tables.h"

// One AC symbol and the extended value of its additional bits (0 for size 0).
struct AcCode {
  uint16_t symbol;
  int16_t value;
};

class LookupSource {
 public:
  explicit LookupSource(ScanDecoder& decoder) : decoder_(decoder) { Load(); }
  LookupSource(const LookupSource&) = delete;
  LookupSource& operator=(const LookupSource&) = delete;

  // Writes the reader's state back; nothing may be read after it.
  void Finish() { Store(); }

  // DecodeDcDifference.
  int16_t DcDifference(const HuffmanTable& table) {
    if (!HasBits(32)) return SlowDcDifference(table);
    const uint32_t entry = table.fast[Peek()];
    const uint16_t symbol = FastSymbol(entry);
    if (FastFoldedLength(entry) != 0 && symbol <= kMaxMagnitudeCategory) {
      Consume(FastFoldedLength(entry));
      return FastFoldedValue(entry);
    }
    const uint16_t s = entry != 0 ? TakeCode(entry) : LongCode(table);
    if (s > kMaxMagnitudeCategory) return 0;
    return Extend(TakeBits(s), s);
  }

  // One AC symbol and its value: DecodeSymbol, then Extend(ReadBits(size)).
  AcCode Ac(const HuffmanTable& table) {
    if (!HasBits(32)) return SlowAc(table);
    const uint32_t entry = table.fast[Peek()];
    if (FastFoldedLength(entry) != 0) {
      Consume(FastFoldedLength(entry));
      return {static_cast<uint16_t>(FastSymbol(entry)), FastFoldedValue(entry)};
    }
    const uint16_t symbol = entry != 0 ? TakeCode(entry) : LongCode(table);
    const int size = symbol & 15;
    return {symbol, size == 0 ? int16_t{0} : Extend(TakeBits(size), size)};
  }

  // SkipAcCoefficients: each symbol's code and additional bits in one step.
  void SkipAc(const HuffmanTable& table) {
    int l = 1;
    while (l < kBlockSize) {
      if (!HasBits(32)) {
        l = SlowSkipAcStep(table, l);
        continue;
      }
      const uint16_t entry = table.skip[Peek()];
      if (entry != 0) {
        Consume(SkipBitCount(entry));
        l += SkipAdvance(entry);
        continue;
      }
      const uint16_t symbol = LongCode(table);
      const int size = symbol & 15;
      const int run = symbol >> 4;
      if (size == 0) {
        if (run != 15) return;
        l += 16;
      } else {
        Consume(size);
        l += run + 1;
      }
    }
  }

 private:
  // Top kFastLookupBits of the look-ahead.
  uint32_t Peek() const { return static_cast<uint32_t>(acc_ >> (64 - kFastLookupBits)); }

  void Consume(int n) {
    acc_ <<= n;
    bits_ -= n;
  }

  // The symbol of a `fast` entry with a code length, its code consumed.
  uint16_t TakeCode(uint32_t entry) {
    Consume(FastCodeLength(entry));
    return static_cast<uint16_t>(FastSymbol(entry));
  }

  // The next n bits, n = 0..16, held in the look-ahead.
  uint16_t TakeBits(int n) {
    if (n == 0) return 0;
    const auto v = static_cast<uint16_t>(acc_ >> (64 - n));
    Consume(n);
    return v;
  }

  // At least n (<= 57) bits in the look-ahead, topping it up when needed.
  bool HasBits(int n) {
    if (bits_ >= n) return true;
    if (!FillWord()) Fill();
    return bits_ >= n;
  }

  // Eight buffered bytes without 0xFF: as many whole bytes as fit, at once.
  // False, taking nothing, when there are not eight or one of them is 0xFF.
  bool FillWord() {
    if (pos_ + 8 > end_) return false;
    uint64_t word;
    std::memcpy(&word, data_ + pos_, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    const uint64_t inverted = ~word;
    if (((inverted - 0x0101010101010101u) & word & 0x8080808080808080u) != 0) return false;
    const int taken = (64 - bits_) >> 3;
    const int total = bits_ + 8 * taken;
    acc_ = (acc_ | (word >> bits_)) & (~uint64_t{0} << (64 - total));
    bits_ = total;
    pos_ += static_cast<uint32_t>(taken);
    return true;
  }

  // A code longer than kFastLookupBits or none at all; at least 16 bits in
  // the look-ahead.
  uint16_t LongCode(const HuffmanTable& table) {
    int k = table.min_length_minus_1 & (kMaxCodeLength - 1);
    if (k < kFastLookupBits) k = kFastLookupBits;
    for (; k < kMaxCodeLength; ++k) {
      const auto code = static_cast<uint16_t>(acc_ >> (63 - k));
      if (table.maxcode[k] > code) {
        Consume(k + 1);
        return SymbolOfCode(table, code, k);
      }
    }
    Consume(kMaxCodeLength);
    return 0;
  }

  void Load();
  void Fill();  // byte by byte, up to a marker or the end of the buffered bytes
  void Store();
  int16_t SlowDcDifference(const HuffmanTable& table);
  AcCode SlowAc(const HuffmanTable& table);
  int SlowSkipAcStep(const HuffmanTable& table, int l);

  ScanDecoder& decoder_;
  uint64_t acc_ = 0;       // the unread bits, the next one at bit 63; zeros below them
  int bits_ = 0;           // how many
  const uint8_t* data_ = nullptr;  // the read buffer's bytes
  uint32_t pos_ = 0;       // the next byte not in acc_
  uint32_t end_ = 0;       // one past the buffered bytes
  uint32_t start_ = 0;     // read_pos when loaded: bytes from here on may be given back
};
