// The entropy decoder: the Huffman codes and additional bits of a scan's
// entropy-coded data (ITU-T T.81 F.2.2), most significant bit first, taken
// from the scan decoder's input.
//
// Contract:
// - An EntropyDecoder lives for one MCU: made after RestartCheck, it takes
//   the bit reader's unread bits (ScanDecoder::bits) and the read buffer's
//   position; Finish writes them back. Between MCUs `bits.count` is 0 to 7
//   and the unread bits are the low `bits.count` bits of `bits.window`, and
//   the read buffer has given out exactly the bytes that hold the bits read
//   so far: a byte is taken only when a read needs a bit of it. The decoder
//   therefore never takes the marker behind the last byte of a complete
//   scan.
// - Fast path: the next kFastLookupBits bits index a table (HuffmanTable::
//   fast for a DC difference, AcLookupTables::steps for an AC symbol with
//   its value and advance, ::skip_runs and HuffmanTable::skip for AC data
//   passed over), and a hit takes its bits at once; with kLongReadBits in
//   hand a miss finishes the code from them against maxcode. The bits come
//   from a look-ahead that tops itself up from the bytes already in the
//   read buffer (read_pos .. read_pos + bytes_left) without taking them: it
//   stops at the end of those bytes and before any 0xFF that is not
//   followed, within them, by its stuffed 0x00, so it never refills the
//   buffer, never passes a marker and never looks past the buffered bytes.
//   Finish gives back every byte looked at but not needed.
// - Slow path, where the look-ahead holds too few bits (at the end of the
//   buffered bytes, before a marker, after an input fault): the symbol and
//   its value bit by bit, the code from the shortest code length on, on the
//   same look-ahead; a byte is taken from the read buffer only when a bit
//   of it is needed (ReadByte, which refills the buffer at its end). A
//   taken 0xFF is followed at once by the next byte: 0x00 is a stuffed byte
//   and is dropped (T.81 F.1.2.3); anything else is a marker inside the
//   data, recorded as the input's fault (kMarkerInData). Once the input has
//   a fault every byte reads as 0, so the reads go on, on zero bits, until
//   the caller looks at the fault after the MCU.
// - A pattern that matches no code within 16 bits is symbol 0, its 16 bits
//   taken.
// - The look-ahead lives in the decoder's own members, which stay in
//   registers while an MCU is decoded: nothing outside this header is given
//   the decoder's address (the top-up and the slow path take and return the
//   look-ahead by value).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/marker_codes.h"
#include "decode/ac_lookup.h"
#include "decode/mcu_blocks.h"
#include "decode/scan_decoder.h"
#include "stream/coding_tables.h"
#include "stream/jpeg_input.h"

// The look-ahead: the unread bits from bit 63 down and how many; the next
// buffered byte not in them, one past the last buffered byte, and where the
// bytes that may be given back begin. Below the unread bits are zeros or
// the bits that follow them in the data (a word taken at once), so topping
// up ORs each byte into its place.
struct LookAhead {
  uint64_t acc;
  int bits;
  uint32_t pos;
  uint32_t end;
  uint32_t start;
};

// Tops the look-ahead up from data[pos .. end): eight bytes at once when
// they hold no 0xFF, else byte by byte up to a marker, a 0xFF whose stuffed
// zero is not buffered, or `end`. Never reads data[end] or beyond.
LookAhead TopUpBytes(LookAhead ahead, const uint8_t* data);

inline LookAhead TopUp(LookAhead ahead, const uint8_t* data) {
  if (ahead.pos + 8 > ahead.end) return TopUpBytes(ahead, data);
  uint64_t word;
  std::memcpy(&word, data + ahead.pos, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  const uint64_t inverted = ~word;
  if (((inverted - 0x0101010101010101u) & word & 0x8080808080808080u) != 0) {
    return TopUpBytes(ahead, data);
  }
  // As many whole bytes as make 56 to 63 bits. The bits of the word below
  // the last byte taken are the start of the next byte, which is no 0xFF:
  // whatever tops the look-ahead up next puts the same bits there.
  ahead.acc |= word >> ahead.bits;
  ahead.pos += static_cast<uint32_t>((63 - ahead.bits) >> 3);
  ahead.bits |= 56;
  return ahead;
}

// The slow path: one read bit by bit on the look-ahead, with the bytes it
// needs beyond it taken from the read buffer.
struct SlowRead {
  LookAhead ahead;
  uint16_t symbol;  // the code's symbol (0 for Bits)
  int16_t value;    // the value of the additional bits: EXTEND for a symbol
};
// The next n bits (1..16), unsigned, as `value`.
SlowRead SlowBits(LookAhead ahead, const uint8_t* data, ReadBuffer& input, int n);
// The next code's symbol, and what follows it: nothing, the extended value
// of symbol & 15 bits (an AC code), or of the symbol's magnitude category
// (a DC code: 0 and no bits above 15).
enum class CodeValue { kNone, kAcSize, kDcCategory };
SlowRead SlowCode(LookAhead ahead, const uint8_t* data, ReadBuffer& input,
                  const HuffmanTable& table, CodeValue value);

// The most bits one symbol with its value takes (16 + 15): with that many
// looked ahead, the fast path completes any code and value in hand.
inline constexpr int kLongReadBits = 32;

class EntropyDecoder {
 public:
  explicit EntropyDecoder(ScanDecoder& decoder) : decoder_(decoder) { Load(); }
  EntropyDecoder(const EntropyDecoder&) = delete;
  EntropyDecoder& operator=(const EntropyDecoder&) = delete;

  // Writes the reader's state back; nothing may be read after it. The bit
  // reader keeps the unread bits of the last byte the bits read so far lie
  // in (0 to 7); the whole bytes behind them go back to the buffer, each
  // with its stuffed zero (a 0x00 right after a 0xFF looked at).
  void Finish() {
    const int count = ahead_.bits & 7;
    uint32_t q = ahead_.pos;
    for (int back = ahead_.bits >> 3; back > 0; --back) {
      --q;
      if (data_[q] == kStuffedZero && q > ahead_.start && data_[q - 1] == kMarkerPrefix) --q;
    }
    decoder_.bits.count = static_cast<int16_t>(count);
    decoder_.bits.window = count > 0 ? static_cast<uint16_t>(ahead_.acc >> (64 - count)) : 0;
    ReadBuffer& input = *decoder_.input;
    input.read_pos = static_cast<uint16_t>(q);
    input.bytes_left = static_cast<int16_t>(ahead_.end - q);
  }

  // The next n bits (n = 0..16) as an unsigned value; 0 bits read nothing.
  uint16_t Bits(int n) {
    if (n == 0) return 0;
    if (HasBits(n)) return TakeBits(n);
    const SlowRead read = SlowBits(ahead_, data_, *decoder_.input, n);
    ahead_ = read.ahead;
    return static_cast<uint16_t>(read.value);
  }

  // The symbol (0..255) of the next code (DECODE, T.81 F.2.2.3).
  uint16_t Symbol(const HuffmanTable& table) {
    if (HasBits(kLongReadBits)) return CodeInHand(table, table.fast[Peek()]);
    return Slow(table, CodeValue::kNone).symbol;
  }

  // The DC difference of the next block (T.81 F.2.2.1). A magnitude category
  // above 15 cannot be extended and is taken as 0: no bits are read.
  int16_t DcDifference(const HuffmanTable& table) {
    if (HasBits(kFastLookupBits)) {
      const uint32_t entry = table.fast[Peek()];
      if (FastFoldedLength(entry) != 0 && FastSymbol(entry) <= kMaxMagnitudeCategory) [[likely]] {
        Consume(FastFoldedLength(entry));
        return FastFoldedValue(entry);
      }
      if (HasBits(kLongReadBits)) {
        const uint16_t s = CodeInHand(table, entry);
        if (s > kMaxMagnitudeCategory) return 0;
        return ValueInHand(s);
      }
    }
    return Slow(table, CodeValue::kDcCategory).value;
  }

  // The next AC symbol with its value as a step; `steps` is the table's
  // AcLookupTables::steps.
  AcStep Step(const uint32_t* steps, const HuffmanTable& table) {
    if (HasBits(kFastLookupBits)) {
      const uint32_t p = Peek();
      const uint32_t entry = steps[p];
      if (StepBitCount(entry) != 0) [[likely]] {
        Consume(StepBitCount(entry));
        return {StepAdvance(entry), StepValue(entry)};
      }
      if (HasBits(kLongReadBits)) {
        const uint16_t symbol = CodeInHand(table, table.fast[p]);
        return {AcAdvance(symbol), ValueInHand(symbol & 15)};
      }
    }
    const SlowRead read = Slow(table, CodeValue::kAcSize);
    return {AcAdvance(read.symbol), read.value};
  }

  // Reads the AC data of a block without keeping it: every symbol with its
  // bits, up to the one whose advance carries the zigzag position from 1 to
  // 64 or past it. `runs` is the table's AcLookupTables::skip_runs.
  void SkipAc(const HuffmanTable& table, const SkipRun* runs) {
    int l = 1;
    while (l < kBlockSize) {
      if (HasBits(kSkipRunBits)) {
        const SkipRun& run = runs[ahead_.acc >> (64 - kSkipRunBits)];
        if (l < run.limit) [[likely]] {
          Consume(run.bits);
          l += run.advance;
          continue;
        }
        if (HasBits(kLongReadBits)) {
          const uint16_t entry = table.skip[Peek()];
          if (entry != 0) {
            Consume(SkipBitCount(entry));
            l += SkipAdvance(entry);
            continue;
          }
          const uint16_t symbol = LongCode(table);
          Consume(symbol & 15);
          l += AcAdvance(symbol);
          continue;
        }
      }
      l += AcAdvance(Slow(table, CodeValue::kAcSize).symbol);
    }
  }

 private:
  // Top kFastLookupBits of the look-ahead.
  uint32_t Peek() const { return static_cast<uint32_t>(ahead_.acc >> (64 - kFastLookupBits)); }

  void Consume(int n) {
    ahead_.acc <<= n;
    ahead_.bits -= n;
  }

  // At least n (<= 57) bits looked ahead, topping up from the buffered
  // bytes when needed; false when they do not hold that many.
  bool HasBits(int n) {
    if (ahead_.bits >= n) [[likely]] return true;
    ahead_ = TopUp(ahead_, data_);
    return ahead_.bits >= n;
  }

  // The next n bits (1..16), looked ahead.
  uint16_t TakeBits(int n) {
    const auto v = static_cast<uint16_t>(ahead_.acc >> (64 - n));
    Consume(n);
    return v;
  }

  // The extended value of the next s bits (0..15), looked ahead.
  int16_t ValueInHand(int s) { return s == 0 ? int16_t{0} : Extend(TakeBits(s), s); }

  // The symbol of the code whose `fast` entry is `entry`, with at least 16
  // bits looked ahead: a code within kFastLookupBits is complete; a longer
  // one (or none) is finished from the bits in hand.
  uint16_t CodeInHand(const HuffmanTable& table, uint32_t entry) {
    if (entry == 0) return LongCode(table);
    Consume(FastCodeLength(entry));
    return static_cast<uint16_t>(FastSymbol(entry));
  }

  // A code longer than kFastLookupBits or none at all, from the first
  // length past them against maxcode; at least 16 bits looked ahead.
  uint16_t LongCode(const HuffmanTable& table) {
    int k = table.min_length_minus_1 & (kMaxCodeLength - 1);
    if (k < kFastLookupBits) k = kFastLookupBits;
    for (; k < kMaxCodeLength; ++k) {
      const auto code = static_cast<uint16_t>(ahead_.acc >> (63 - k));
      if (table.maxcode[k] > code) {
        Consume(k + 1);
        return SymbolOfCode(table, code, k);
      }
    }
    Consume(kMaxCodeLength);
    return 0;
  }

  SlowRead Slow(const HuffmanTable& table, CodeValue value) {
    const SlowRead read = SlowCode(ahead_, data_, *decoder_.input, table, value);
    ahead_ = read.ahead;
    return read;
  }

  void Load() {
    const BitReader& reader = decoder_.bits;
    const int count = reader.count;
    const auto unread = static_cast<uint16_t>(reader.window & ((1u << count) - 1));
    ahead_.acc = count > 0 ? uint64_t{unread} << (64 - count) : 0;
    ahead_.bits = count;
    const ReadBuffer& input = *decoder_.input;
    data_ = input.bytes;
    ahead_.start = input.read_pos;
    ahead_.pos = ahead_.start;
    ahead_.end = ahead_.start + static_cast<uint32_t>(input.bytes_left > 0 ? input.bytes_left : 0);
    ahead_ = TopUp(ahead_, data_);
  }

  ScanDecoder& decoder_;
  LookAhead ahead_{};
  const uint8_t* data_ = nullptr;  // the read buffer's bytes
};
