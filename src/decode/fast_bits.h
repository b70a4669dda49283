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
//   one table entry: HuffmanTable::fast for DC, the scan decoder's
//   AcLookupTables::steps for the AC data that is kept (the zigzag advance
//   and the value at once) and ::skip_runs for the AC data that is passed
//   over (several symbols with their bits at once, within kSkipRunBits);
//   longer codes are completed from the look-ahead bits against maxcode as
//   DecodeLongerCode does.
// - The look-ahead lives in the source's own members, which stay in
//   registers while an MCU is decoded: nothing outside this header is given
//   the source's address (the byte-by-byte top-up takes and returns them by
//   value, the plain fallbacks see only the records written back).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "decode/bit_reader.h"
#include "decode/huffman.h"
#include "decode/mcu_blocks.h"
#include "decode/scan_decoder.h"
#include "stream/coding_tables.h"
#include "stream/jpeg_input.h"

// One AC symbol and the extended value of its additional bits (0 for size 0).
struct AcCode {
  uint16_t symbol;
  int16_t value;
};

// How a kept AC symbol moves the zigzag position: run + 1 with a value,
// 16 for ZRL, kEndOfBlockAdvance for EOB (and size 0 with runs 1 to 14),
// which ends the block from any position.
inline constexpr int kEndOfBlockAdvance = 64;

struct AcStep {
  int advance;
  int16_t value;  // 0 for size 0
};

inline constexpr AcStep StepOfCode(AcCode code) {
  const int size = code.symbol & 15;
  const int run = code.symbol >> 4;
  if (size != 0) return {run + 1, code.value};
  return {run == 15 ? 16 : kEndOfBlockAdvance, 0};
}

// An entry of AcLookupTables::steps for the kFastLookupBits-bit pattern p
// that starts the next AC code: 0 when the code and its additional bits do
// not both lie within p (HuffmanTable::fast has no folded length), else
//   bits 0-7    code length + size, the bits the symbol takes in all
//   bits 8-15   its advance (AcStep)
//   bits 16-31  its value, as int16
inline constexpr int StepBitCount(uint32_t entry) { return static_cast<int>(entry & 0xFF); }
inline constexpr int StepAdvance(uint32_t entry) { return static_cast<int>((entry >> 8) & 0xFF); }
inline constexpr int16_t StepValue(uint32_t entry) {
  return static_cast<int16_t>(static_cast<uint16_t>(entry >> 16));
}

// Make decoder.ac_lookup's tables from the scan's AC tables as they stand.
void PrepareAcSteps(ScanDecoder& decoder);
void PrepareAcSkipRuns(ScanDecoder& decoder);

// The look-ahead: the unread bits from bit 63 down, and the next byte not
// in it. Below the unread bits are zeros or the bits that follow them in
// the data (FillWord), so topping up ORs each byte into its place.
struct LookAhead {
  uint64_t acc;
  int bits;
  uint32_t pos;
};

// Tops the look-ahead up byte by byte, up to a marker or `end`.
LookAhead FillLookAhead(LookAhead ahead, const uint8_t* data, uint32_t end);

// The plain reader's symbol and value, for the fallbacks.
int16_t PlainDcDifference(ScanDecoder& decoder, const HuffmanTable& table);
AcCode PlainAc(ScanDecoder& decoder, const HuffmanTable& table);
int PlainSkipAcStep(ScanDecoder& decoder, const HuffmanTable& table, int l);

// The most bits one symbol with its value takes (16 + 15), which every read
// past a table entry has in hand; an entry needs only its own pattern's.
inline constexpr int kLongReadBits = 32;

class LookupSource {
 public:
  explicit LookupSource(ScanDecoder& decoder) : decoder_(decoder) { Load(); }
  LookupSource(const LookupSource&) = delete;
  LookupSource& operator=(const LookupSource&) = delete;

  // Writes the reader's state back; nothing may be read after it.
  void Finish() { Store(); }

  // DecodeDcDifference.
  int16_t DcDifference(const HuffmanTable& table) {
    if (!HasBits(kFastLookupBits)) return SlowDcDifference(table);
    const uint32_t entry = table.fast[Peek()];
    const uint16_t symbol = FastSymbol(entry);
    if (FastFoldedLength(entry) != 0 && symbol <= kMaxMagnitudeCategory) {
      Consume(FastFoldedLength(entry));
      return FastFoldedValue(entry);
    }
    if (!HasBits(kLongReadBits)) return SlowDcDifference(table);
    const uint16_t s = entry != 0 ? TakeCode(entry) : LongCode(table);
    if (s > kMaxMagnitudeCategory) return 0;
    return Extend(TakeBits(s), s);
  }

  // One AC symbol and its value, DecodeSymbol then Extend(ReadBits(size)),
  // as a step; `steps` is the table's AcLookupTables::steps.
  AcStep Step(const uint32_t* steps, const HuffmanTable& table) {
    if (!HasBits(kFastLookupBits)) return StepOfCode(SlowAc(table));
    const uint32_t entry = steps[Peek()];
    if (StepBitCount(entry) != 0) {
      Consume(StepBitCount(entry));
      return {StepAdvance(entry), StepValue(entry)};
    }
    if (!HasBits(kLongReadBits)) return StepOfCode(SlowAc(table));
    const uint32_t fast = table.fast[Peek()];
    const uint16_t symbol = fast != 0 ? TakeCode(fast) : LongCode(table);
    const int size = symbol & 15;
    return StepOfCode({symbol, size == 0 ? int16_t{0} : Extend(TakeBits(size), size)});
  }

  // SkipAcCoefficients; `runs` is the table's AcLookupTables::skip_runs.
  void SkipAc(const HuffmanTable& table, const SkipRun* runs) {
    int l = 1;
    while (l < kBlockSize) {
      if (!HasBits(kSkipRunBits)) {
        l = SlowSkipAcStep(table, l);
        continue;
      }
      const SkipRun& run = runs[acc_ >> (64 - kSkipRunBits)];
      if (l < run.limit) {
        Consume(run.bits);
        l += run.advance;
        continue;
      }
      if (!HasBits(kLongReadBits)) {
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
      const int run_length = symbol >> 4;
      if (size == 0) {
        if (run_length != 15) return;
        l += 16;
      } else {
        Consume(size);
        l += run_length + 1;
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

  // Eight buffered bytes without 0xFF: as many whole bytes as make 56 to
  // 63 bits, at once. False, taking nothing, when there are not eight or
  // one of them is 0xFF. The bits of the word below the last byte taken are
  // left in the look-ahead: they are the start of the next byte, which has
  // no 0xFF, and whatever tops the look-ahead up next puts the same bits
  // there.
  bool FillWord() {
    if (pos_ + 8 > end_) return false;
    uint64_t word;
    std::memcpy(&word, data_ + pos_, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    const uint64_t inverted = ~word;
    if (((inverted - 0x0101010101010101u) & word & 0x8080808080808080u) != 0) return false;
    acc_ |= word >> bits_;
    pos_ += static_cast<uint32_t>((63 - bits_) >> 3);
    bits_ |= 56;
    return true;
  }

  void Fill() {
    const LookAhead ahead = FillLookAhead({acc_, bits_, pos_}, data_, end_);
    acc_ = ahead.acc;
    bits_ = ahead.bits;
    pos_ = ahead.pos;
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

  void Load() {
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

  // The plain reader holds the unread bits of the last byte it took (0 to
  // 7); the whole bytes behind them go back to the buffer, each with its
  // stuffed zero (a 0x00 right after a 0xFF looked at).
  void Store() {
    const int count = bits_ & 7;
    uint32_t q = pos_;
    for (int back = bits_ >> 3; back > 0; --back) {
      --q;
      if (data_[q] == 0 && q > start_ && data_[q - 1] == 0xFF) --q;
    }
    decoder_.bits.count = static_cast<int16_t>(count);
    decoder_.bits.window = count > 0 ? static_cast<uint16_t>(acc_ >> (64 - count)) : 0;
    ReadBuffer& input = *decoder_.input;
    input.read_pos = static_cast<uint16_t>(q);
    input.bytes_left = static_cast<int16_t>(end_ - q);
  }

  int16_t SlowDcDifference(const HuffmanTable& table) {
    Store();
    const int16_t value = PlainDcDifference(decoder_, table);
    Load();
    return value;
  }

  AcCode SlowAc(const HuffmanTable& table) {
    Store();
    const AcCode code = PlainAc(decoder_, table);
    Load();
    return code;
  }

  int SlowSkipAcStep(const HuffmanTable& table, int l) {
    Store();
    l = PlainSkipAcStep(decoder_, table, l);
    Load();
    return l;
  }

  ScanDecoder& decoder_;
  uint64_t acc_ = 0;               // the unread bits, the next one at bit 63 (LookAhead)
  int bits_ = 0;                   // how many
  const uint8_t* data_ = nullptr;  // the read buffer's bytes
  uint32_t pos_ = 0;               // the next byte not in acc_
  uint32_t end_ = 0;               // one past the buffered bytes
  uint32_t start_ = 0;  // read_pos when loaded: bytes from here on may be given back
};
