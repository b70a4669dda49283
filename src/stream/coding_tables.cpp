#include "stream/coding_tables.h"

namespace {

// Follows the entropy decoder's reading of a code over every
// kFastLookupBits-bit pattern: from the shortest code length on, the first
// length whose code value is below maxcode is the code.
void BuildFastLookup(HuffmanTable& table) {
  const int first = (table.min_length_minus_1 & (kMaxCodeLength - 1)) + 1;
  for (uint32_t p = 0; p < kFastLookupSize; ++p) {
    uint32_t entry = 0;
    uint16_t skip = 0;
    for (int length = first; length <= kFastLookupBits; ++length) {
      const auto code = static_cast<uint16_t>(p >> (kFastLookupBits - length));
      if (table.maxcode[length - 1] <= code) continue;
      const uint16_t symbol = SymbolOfCode(table, code, length - 1) & 0xFF;
      const int size = symbol & 15;
      const int total = length + size;
      entry = symbol | static_cast<uint32_t>(length) << 8;
      if (total <= kFastLookupBits) {
        const uint32_t bits = (p >> (kFastLookupBits - total)) & ((1u << size) - 1);
        entry |= static_cast<uint32_t>(total) << 12 |
                 uint32_t{static_cast<uint16_t>(Extend(static_cast<uint16_t>(bits), size))} << 16;
      }
      skip = static_cast<uint16_t>(total | AcAdvance(symbol) << 5);
      break;
    }
    table.fast[p] = entry;
    table.skip[p] = skip;
  }
}

}  // namespace

// The canonical codes of the counts (ITU-T T.81 C.2): codes of one length are
// consecutive, and the first code of the next length is twice one past the
// last, on 16 bits. Every code value below 1024 gets its symbol in the
// lookup, whatever the code's length.
void BuildHuffmanTable(const uint8_t counts[kMaxCodeLength], const uint8_t* symbols,
                       uint16_t lookup[kHuffmanLookupSize], HuffmanTable& table) {
  uint16_t total = 0;
  uint16_t code = 0;
  for (int k = 0; k < kMaxCodeLength; ++k) {
    table.valptr[k] = total;
    table.mincode[k] = code;
    for (int j = 0; j < counts[k]; ++j) {
      int value = code + j;
      if (value < kHuffmanLookupSize) lookup[value] = symbols[total + j];
    }
    code = static_cast<uint16_t>(code + counts[k]);
    table.maxcode[k] = code;
    total = static_cast<uint16_t>(total + counts[k]);
    code = static_cast<uint16_t>(code << 1);
  }
  // valptr[k] > 0 means that some code is shorter than k + 1, so the first
  // such k is the shortest code length; 16 for a table without codes.
  uint16_t shortest = kMaxCodeLength;
  for (uint16_t k = 0; k < kMaxCodeLength; ++k) {
    if (table.valptr[k] > 0) {
      shortest = k;
      break;
    }
  }
  table.defined = true;
  table.min_length_minus_1 = static_cast<uint16_t>(shortest - 1);
  for (int i = 0; i < kHuffmanLookupSize; ++i) table.lookup[i] = lookup[i];
  // The symbols past the table's own keep what an earlier table left.
  for (int i = 0; i < total && i < kAcSymbolCount; ++i) table.huffval[i] = symbols[i];
  BuildFastLookup(table);
}
