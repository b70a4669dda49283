#include "stream/table_segments.h"

#include "common/word_arith.h"
#include "messages.h"
#include "platform/os/console.h"
#include "stream/read_buffer.h"

namespace {

bool InSecondPass(const HeaderReader& reader) { return reader.pass == Pass::kSecond; }

int16_t InfoLevel(const HeaderReader& reader) { return reader.options.info_level; }

// ---------------------------------------------------------------------------
// DHT: each table is Tc Th, 16 code counts, then the symbols (ITU-T T.81
// B.2.4.2).

constexpr uint16_t kDhtHeadBytes = 17;

uint16_t SymbolTotal(const uint8_t* counts) {
  uint16_t total = 0;
  for (int k = 0; k < kMaxCodeLength; ++k) total = static_cast<uint16_t>(total + counts[k]);
  return total;
}

// The table that the class-and-number byte names: below 16 DC table 0 or 1,
// else AC table 0 or 1 (16, 17); nullptr with the fault for another number.
struct NamedTable {
  HuffmanTable* table;
  Status fault;
};

NamedTable NamedHuffmanTable(CodingTables& tables, uint8_t class_and_number) {
  if (class_and_number < 16) {
    if (class_and_number > 1) {
      return {nullptr, RunFault(fault_text::kBadDcTableNumber, class_and_number)};
    }
    return {&tables.dc_tables[class_and_number], {}};
  }
  if (class_and_number > 17) {
    return {nullptr, RunFault(fault_text::kBadAcTableNumber, class_and_number)};
  }
  return {&tables.ac_tables[class_and_number - 16], {}};
}

// huffval holds 16 symbols in a DC table and 256 in an AC table, and the
// symbols must lie inside the segment. `p`: where the table begins in the body.
Status CheckSymbolCount(const JpegInput& input, int p, uint8_t class_and_number, uint16_t total,
                        uint16_t remaining, uint16_t b) {
  int capacity = class_and_number < 16 ? kDcSymbolCount : kAcSymbolCount;
  if (total > capacity) {
    return AtBodyByte(input, p + 1, RunFault(fault_text::kDhtTooManySymbols, total));
  }
  if (kDhtHeadBytes + total > remaining) {
    return AtLengthWord(input, RunFault(fault_text::kDhtTruncated, b));
  }
  return {};
}

void ListHuffmanTable(const HeaderReader& reader, uint8_t class_and_number, const uint8_t* n) {
  if (InfoLevel(reader) < 3) return;
  Print(msg::kDhtId, class_and_number);
  Print(msg::kDhtBits, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11],
        n[12], n[13], n[14], n[15]);
}

// One table at `table`, with `remaining` bytes of the body from there on;
// gives the bytes it takes. `lookup` is kept from table to table of one
// segment: a table inherits the entries that it does not write (they are
// never read for a valid code).
struct LoadedTable {
  uint16_t taken;
  Status fault;
};

LoadedTable LoadHuffmanTable(HeaderReader& reader, const uint8_t* table, uint16_t remaining,
                             uint16_t b, uint16_t lookup[kHuffmanLookupSize]) {
  const uint8_t* counts = table + 1;
  uint16_t total = SymbolTotal(counts);
  uint8_t class_and_number = table[0];
  const int p = static_cast<int>(table - reader.input.body.bytes);
  NamedTable named = NamedHuffmanTable(reader.tables, class_and_number);
  if (named.fault) return {0, AtBodyByte(reader.input, p, *named.fault)};
  if (Status fault = CheckSymbolCount(reader.input, p, class_and_number, total, remaining, b)) {
    return {0, fault};
  }
  BuildHuffmanTable(counts, table + kDhtHeadBytes, lookup, *named.table);
  ListHuffmanTable(reader, class_and_number, counts);
  return {static_cast<uint16_t>(kDhtHeadBytes + total), {}};
}

// ---------------------------------------------------------------------------
// DQT: each table is Pq Tq, then 64 values of 8 or 16 bits in zigzag order
// (ITU-T T.81 B.2.4.1).

constexpr uint16_t kDqt8Bytes = 65;
constexpr uint16_t kDqt16Bytes = 129;

void ListQuantTable(const HeaderReader& reader, uint8_t number, uint8_t precision,
                    const QuantTable& t) {
  if (InfoLevel(reader) < 3) return;
  Print(msg::kDqtId, number, (precision + 1) * 8);
  for (int row = 0; row < 8; ++row) {
    Print("%s", msg::kListIndent);
    for (int column = 0; column < 8; ++column)
      Print(msg::kDqtValue, t.values[8 * row + column] / 16);
    Print("%s", msg::kNewLine);
  }
}

// One table at offset p, with `remaining` bytes of the body from there on;
// gives the bytes it takes.
LoadedTable LoadQuantTable(HeaderReader& reader, uint16_t p, uint16_t remaining, uint16_t b) {
  const SegmentBody& body = reader.input.body;
  uint8_t number = body.bytes[p] & 0x0F;
  uint8_t precision = body.bytes[p] >> 4;
  if (number > 3) {
    return {0, AtBodyByte(reader.input, p, RunFault(fault_text::kBadQuantNumber, number))};
  }
  QuantTable& t = reader.tables.quant_tables[number];
  uint16_t taken;
  if (precision == 0) {
    for (int i = 0; i < 64; ++i) t.values[i] = static_cast<int16_t>(body.bytes[p + 1 + i] * 16);
    taken = kDqt8Bytes;
  } else if (precision == 1) {
    if (remaining < kDqt16Bytes) {
      return {0, AtLengthWord(reader.input, RunFault(fault_text::kDqtTruncated, b))};
    }
    for (int i = 0; i < 64; ++i) {
      t.values[i] = Wrap16(WordAt(body, static_cast<uint16_t>(p + 1 + 2 * i)) * 16);
    }
    taken = kDqt16Bytes;
  } else {
    return {0, AtBodyByte(reader.input, p, RunFault(fault_text::kBadQuantPrecision, precision))};
  }
  t.defined = true;
  ListQuantTable(reader, number, precision, t);
  return {taken, {}};
}

}  // namespace

Status ReadDht(HeaderReader& reader) {
  ParsedSegment segment = ReadParsedSegment(reader.input, fault_text::kDhtTooLong);
  if (segment.fault) return segment.fault;
  if (InSecondPass(reader)) return {};
  uint16_t b = segment.length;
  if (InfoLevel(reader) >= 2) Print(msg::kDhtLength, b);
  uint16_t lookup[kHuffmanLookupSize] = {};
  const uint8_t* body = reader.input.body.bytes;
  uint16_t p = 0;
  uint16_t r = b;
  // A rest of 17 bytes or less cannot hold a table with a symbol: ignored.
  while (r > kDhtHeadBytes) {
    LoadedTable loaded = LoadHuffmanTable(reader, body + p, r, b, lookup);
    if (loaded.fault) return loaded.fault;
    if (loaded.taken >= r) break;
    r = static_cast<uint16_t>(r - loaded.taken);
    p = static_cast<uint16_t>(p + loaded.taken);
  }
  return {};
}

Status ReadDqt(HeaderReader& reader) {
  ParsedSegment segment = ReadParsedSegment(reader.input, fault_text::kDqtTooLong);
  if (segment.fault) return segment.fault;
  if (InSecondPass(reader)) return {};
  uint16_t b = segment.length;
  if (InfoLevel(reader) >= 2) Print(msg::kDqtLength, b);
  uint16_t p = 0;
  uint16_t r = b;
  // A rest of 64 bytes or less is ignored.
  while (r >= kDqt8Bytes) {
    LoadedTable loaded = LoadQuantTable(reader, p, r, b);
    if (loaded.fault) return loaded.fault;
    r = r > loaded.taken ? static_cast<uint16_t>(r - loaded.taken) : 0;
    p = static_cast<uint16_t>(p + loaded.taken);
  }
  return {};
}

Status ReadDri(HeaderReader& reader) {
  ParsedSegment segment = ReadParsedSegment(reader.input, fault_text::kDriTooLong);
  if (segment.fault) return segment.fault;
  // Both passes: each decoding arms its restart countdown from it.
  reader.tables.restart_interval = WordAt(reader.input.body, 0);
  if (InSecondPass(reader)) return {};
  if (InfoLevel(reader) >= 2) Print(msg::kDriLength, segment.length);
  if (InfoLevel(reader) >= 3) Print(msg::kDriInterval, reader.tables.restart_interval);
  return {};
}

Status ReadDnl(HeaderReader& reader) {
  ParsedSegment segment = ReadParsedSegment(reader.input, fault_text::kDnlTooLong);
  if (segment.fault) return segment.fault;
  if (InSecondPass(reader)) return {};
  Frame& frame = reader.frame;
  // NL replaces the height only when it is a height the scan drivers can
  // work with; 0 and values of 32768 or more are not (ITU-T T.81 B.2.5).
  int16_t lines = static_cast<int16_t>(WordAt(reader.input.body, 0));
  if (lines > 0) frame.height = lines;
  if (InfoLevel(reader) >= 2) Print(msg::kDnlLength, segment.length);
  if (InfoLevel(reader) >= 3) Print(msg::kDnlSize, frame.width, frame.height);
  return {};
}
