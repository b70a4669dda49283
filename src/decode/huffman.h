// Huffman symbol decoding over the HuffmanTable that ReadDht builds (ITU-T
// T.81 F.2.2.3, DECODE). Canonical codes read as integers grow strictly from
// one code to the next across all lengths, so a complete code is known by its
// value alone: every code below 1024 finds its symbol in `lookup` with one
// read, and only longer codes of large value go through `valptr`. The bits
// come from the scan decoder's bit reader.
#pragma once

#include <cstdint>

#include "decode/bit_reader.h"
#include "decode/scan_decoder.h"
#include "stream/coding_tables.h"

// The symbol of the complete code `code` of length k + 1; 0 where the table
// has no symbol for it (a corrupt table), so nothing outside it is read.
inline uint16_t SymbolOfCode(const HuffmanTable& table, uint16_t code, int k) {
  if (code < kHuffmanLookupSize) return table.lookup[code];
  int32_t index = int32_t{table.valptr[k]} + code - table.mincode[k];
  if (index < 0 || index >= kAcSymbolCount) return 0;
  return table.huffval[index];
}

// Extends `code`, of length k + 1 and not yet complete, bit by bit until it
// is; a pattern that matches no code within 16 bits gives symbol 0.
uint16_t DecodeLongerCode(ScanDecoder& decoder, const HuffmanTable& table, uint16_t code, int k);

// The symbol (0..255) of the next code. The shortest code length is read at
// once; the rest of the code follows bit by bit.
inline uint16_t DecodeSymbol(ScanDecoder& decoder, const HuffmanTable& table) {
  int k = table.min_length_minus_1 & (kMaxCodeLength - 1);
  uint16_t code = ReadBits(decoder, k + 1);
  if (table.maxcode[k] > code) return SymbolOfCode(table, code, k);
  return DecodeLongerCode(decoder, table, code, k);
}
