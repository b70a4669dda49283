#include "stream/table_segments.h"

#include <cstring>

#include "messages.h"
#include "platform/os/console.h"
#include "stream/read_buffer.h"

namespace {

bool InSecondPass() { return program.decoder.pass > 1; }

// ---------------------------------------------------------------------------
// DHT: each table is Tc Th, 16 code counts, then the symbols (ITU-T T.81
// B.2.4.2). The decoding form is built in a working set first.

constexpr uint16_t kDhtHeadBytes = 17;

struct HuffmanWork {
  uint16_t bits[16];
  uint16_t mincode[16];
  uint16_t maxcode[16];
  uint16_t valptr[16];
  uint16_t total;  // symbols of the table
  // Kept from table to table of one segment: a table inherits the entries
  // that it does not write. They are never read for a valid code.
  uint16_t lookup[kHuffmanLookupSize];
};

// The canonical codes of the counts (ITU-T T.81 C.2): codes of one length
// are consecutive, and the first code of the next length is twice one past
// the last, on 16 bits.
void AssignCodes(const uint8_t* table, HuffmanWork& w) {
  uint16_t total = 0;
  uint16_t code = 0;
  for (int k = 0; k < 16; ++k) {
    w.valptr[k] = total;
    w.bits[k] = table[1 + k];
    w.mincode[k] = code;
    code = static_cast<uint16_t>(code + w.bits[k]);
    w.maxcode[k] = code;
    total = static_cast<uint16_t>(total + w.bits[k]);
    code = static_cast<uint16_t>(code << 1);
  }
  w.total = total;
}

// Every code value below 1024 gets its symbol, whatever the code's length.
void FillLookup(const uint8_t* table, HuffmanWork& w) {
  const uint8_t* symbols = table + kDhtHeadBytes;
  for (int k = 0; k < 16; ++k) {
    for (int j = 0; j < w.bits[k]; ++j) {
      int value = w.mincode[k] + j;
      if (value < kHuffmanLookupSize) w.lookup[value] = symbols[w.valptr[k] + j];
    }
  }
}

// valptr[k] > 0 means that some code is shorter than k + 1, so the first
// such k is the shortest code length; 16 for a table without codes.
uint16_t ShortestCodeLength(const HuffmanWork& w) {
  for (uint16_t k = 0; k < 16; ++k) {
    if (w.valptr[k] > 0) return k;
  }
  return 16;
}

// The table that the class-and-number byte names: below 16 DC table 0 or 1,
// else AC table 0 or 1 (16, 17).
HuffmanTable& NamedHuffmanTable(uint8_t class_and_number) {
  DecoderState& d = program.decoder;
  if (class_and_number < 16) {
    if (class_and_number > 1) RefuseJpegData(msg::kBadDcTableNumber, class_and_number);
    return d.dc_tables[class_and_number];
  }
  if (class_and_number > 17) RefuseJpegData(msg::kBadAcTableNumber, class_and_number);
  return d.ac_tables[class_and_number - 16];
}

// huffval holds 16 symbols in a DC table and 256 in an AC table, and the
// symbols must lie inside the segment.
void CheckSymbolCount(uint8_t class_and_number, const HuffmanWork& w, uint16_t remaining,
                      uint16_t b) {
  int capacity = class_and_number < 16 ? kDcSymbolCount : kAcSymbolCount;
  if (w.total > capacity) RefuseJpegData(msg::kDhtTooManySymbols, w.total);
  if (kDhtHeadBytes + w.total > remaining) RefuseJpegData(msg::kDhtTruncated, b);
}

void StoreHuffmanTable(const uint8_t* table, const HuffmanWork& w, HuffmanTable& t) {
  uint16_t length = ShortestCodeLength(w);
  t.defined = kAllOnes;
  t.min_length_minus_1 = static_cast<uint16_t>(length - 1);
  t.min_length = length;
  std::memcpy(t.bits, w.bits, sizeof t.bits);
  std::memcpy(t.mincode, w.mincode, sizeof t.mincode);
  std::memcpy(t.maxcode, w.maxcode, sizeof t.maxcode);
  std::memcpy(t.valptr, w.valptr, sizeof t.valptr);
  std::memcpy(t.lookup, w.lookup, sizeof t.lookup);
  for (int i = 0; i < w.total; ++i) t.huffval[i] = table[kDhtHeadBytes + i];
}

void ListHuffmanTable(uint8_t class_and_number, const HuffmanWork& w) {
  if (program.options.info_level < 3) return;
  Print(msg::kDhtId, class_and_number);
  const uint16_t* n = w.bits;
  Print(msg::kDhtBits, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11],
        n[12], n[13], n[14], n[15]);
}

// One table at `table`, with `remaining` bytes of the body from there on;
// returns the bytes it takes.
uint16_t LoadHuffmanTable(const uint8_t* table, uint16_t remaining, uint16_t b, HuffmanWork& w) {
  AssignCodes(table, w);
  uint8_t class_and_number = table[0];
  HuffmanTable& named = NamedHuffmanTable(class_and_number);
  CheckSymbolCount(class_and_number, w, remaining, b);
  FillLookup(table, w);
  StoreHuffmanTable(table, w, named);
  ListHuffmanTable(class_and_number, w);
  return static_cast<uint16_t>(kDhtHeadBytes + w.total);
}

// ---------------------------------------------------------------------------
// DQT: each table is Pq Tq, then 64 values of 8 or 16 bits in zigzag order
// (ITU-T T.81 B.2.4.1).

constexpr uint16_t kDqt8Bytes = 65;
constexpr uint16_t kDqt16Bytes = 129;

void ListQuantTable(uint8_t number, uint8_t precision, const QuantTable& t) {
  if (program.options.info_level < 3) return;
  Print(msg::kDqtId, number, (precision + 1) * 8);
  for (int row = 0; row < 8; ++row) {
    Print("%s", msg::kListIndent);
    for (int column = 0; column < 8; ++column)
      Print(msg::kDqtValue, t.values[8 * row + column] / 16);
    Print("%s", msg::kNewLine);
  }
}

// One table at offset p, with `remaining` bytes of the body from there on;
// returns the bytes it takes.
uint16_t LoadQuantTable(uint16_t p, uint16_t remaining, uint16_t b) {
  DecoderState& d = program.decoder;
  uint8_t number = d.scratch[p] & 0x0F;
  uint8_t precision = d.scratch[p] >> 4;
  if (number > 3) RefuseJpegData(msg::kBadQuantNumber, number);
  QuantTable& t = d.quant_tables[number];
  uint16_t taken;
  if (precision == 0) {
    for (int i = 0; i < 64; ++i) t.values[i] = static_cast<int16_t>(d.scratch[p + 1 + i] * 16);
    taken = kDqt8Bytes;
  } else if (precision == 1) {
    if (remaining < kDqt16Bytes) RefuseJpegData(msg::kDqtTruncated, b);
    for (int i = 0; i < 64; ++i) {
      t.values[i] = Wrap16(WordAt(static_cast<uint16_t>(p + 1 + 2 * i)) * 16);
    }
    taken = kDqt16Bytes;
  } else {
    RefuseJpegData(msg::kBadQuantPrecision, precision);
  }
  t.defined = kAllOnes;
  ListQuantTable(number, precision, t);
  return taken;
}

}  // namespace

void ReadDht() {
  uint16_t b = ReadParsedSegment(msg::kDhtTooLong);
  if (InSecondPass()) return;
  if (program.options.info_level >= 2) Print(msg::kDhtLength, b);
  HuffmanWork work{};
  const uint8_t* body = program.decoder.scratch;
  uint16_t p = 0;
  uint16_t r = b;
  // A rest of 17 bytes or less cannot hold a table with a symbol: ignored.
  while (r > kDhtHeadBytes) {
    uint16_t taken = LoadHuffmanTable(body + p, r, b, work);
    if (taken >= r) break;
    r = static_cast<uint16_t>(r - taken);
    p = static_cast<uint16_t>(p + taken);
  }
}

void ReadDqt() {
  uint16_t b = ReadParsedSegment(msg::kDqtTooLong);
  if (InSecondPass()) return;
  if (program.options.info_level >= 2) Print(msg::kDqtLength, b);
  uint16_t p = 0;
  uint16_t r = b;
  // A rest of 64 bytes or less is ignored.
  while (r >= kDqt8Bytes) {
    uint16_t taken = LoadQuantTable(p, r, b);
    r = r > taken ? static_cast<uint16_t>(r - taken) : 0;
    p = static_cast<uint16_t>(p + taken);
  }
}

void ReadDri() {
  uint16_t b = ReadParsedSegment(msg::kDriTooLong);
  DecoderState& d = program.decoder;
  // Both passes: the countdown is armed afresh for each decoding.
  d.restart_interval = WordAt(0);
  d.restart_countdown = static_cast<uint16_t>(d.restart_interval + 1);
  if (InSecondPass()) return;
  if (program.options.info_level >= 2) Print(msg::kDriLength, b);
  if (program.options.info_level >= 3) Print(msg::kDriInterval, d.restart_interval);
}

void ReadDnl() {
  uint16_t b = ReadParsedSegment(msg::kDnlTooLong);
  if (InSecondPass()) return;
  DecoderState& d = program.decoder;
  // NL replaces the height only when it is a height the scan drivers can
  // work with; 0 and values of 32768 or more are not (ITU-T T.81 B.2.5).
  int16_t lines = static_cast<int16_t>(WordAt(0));
  if (lines > 0) d.height = lines;
  if (program.options.info_level >= 2) Print(msg::kDnlLength, b);
  if (program.options.info_level >= 3) Print(msg::kDnlSize, d.width, d.height);
}
