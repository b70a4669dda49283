// The decoding forms of the DHT and DQT tables and the restart interval
// (ITU-T T.81 B.2.4), built by the table-segment readers.
#pragma once

#include <cstdint>

#include "common/word_arith.h"

inline constexpr int kHuffmanLookupSize = 1024;
inline constexpr int kDcSymbolCount = 16;
inline constexpr int kAcSymbolCount = 256;
inline constexpr int kMaxCodeLength = 16;

// The peek-and-lookup form: the next kFastLookupBits bits of the data index
// HuffmanTable::fast and HuffmanTable::skip.
inline constexpr int kFastLookupBits = 10;
inline constexpr int kFastLookupSize = 1 << kFastLookupBits;
static_assert(kFastLookupBits <= 15, "a fast entry holds code lengths in 4 bits");

// An entry of HuffmanTable::fast, for the kFastLookupBits-bit pattern p that
// starts the next code. 0 when no code is complete within p (the code is
// longer, or the pattern matches none): the decoder then goes on bit by bit.
//   bits 0-7    the symbol, as the bit-by-bit reading of the code gives it
//   bits 8-11   the code length, 1 to kFastLookupBits
//   bits 12-15  code length + s, where s = symbol & 15 additional bits
//               follow the code and also lie within p; 0 when they do not
//   bits 16-31  then the extended value of those s bits (EXTEND), as int16
// Taken as an AC symbol, s is its size; taken as a DC symbol it is the
// magnitude category only for symbols 0 to 15.
inline constexpr uint32_t FastSymbol(uint32_t entry) { return entry & 0xFF; }
inline constexpr int FastCodeLength(uint32_t entry) { return (entry >> 8) & 15; }
inline constexpr int FastFoldedLength(uint32_t entry) { return (entry >> 12) & 15; }
inline constexpr int16_t FastFoldedValue(uint32_t entry) {
  return static_cast<int16_t>(static_cast<uint16_t>(entry >> 16));
}

// An entry of HuffmanTable::skip, for passing over one AC symbol and its
// additional bits (DC-only decoding): 0 as in `fast`, else
//   bits 0-4    code length + size, the bits the symbol takes in all
//   bits 5-11   how far it moves the zigzag position: run + 1, 16 for ZRL,
//               64 for EOB (and sizes 0 with runs 0 to 14), ending the block
inline constexpr int SkipBitCount(uint16_t entry) { return entry & 31; }
inline constexpr int SkipAdvance(uint16_t entry) { return entry >> 5; }

// The facts of the entropy coding that every reader of it shares (ITU-T T.81
// F.2.2): the sign extension of an additional-bits value, how an AC symbol
// moves the zigzag position, and the symbol of a complete code.

// The largest magnitude category EXTEND is given; a DC symbol above it is
// taken as a difference of 0, with no bits read.
inline constexpr int kMaxMagnitudeCategory = 15;

// The signed value of the s-bit magnitude v, s = 0..15 (EXTEND, T.81
// F.2.2.1): a magnitude whose top bit is 0 is the negative value
// v - (2^s - 1); s = 0 gives v, which is 0.
inline constexpr int16_t Extend(uint16_t v, int s) {
  const int32_t half = (int32_t{1} << s) >> 1;
  if (v < half) return Wrap16(int32_t{v} - ((int32_t{1} << s) - 1));
  return static_cast<int16_t>(v);
}

// How far an AC symbol moves the zigzag position: run + 1 when it has a
// size, 16 for ZRL (run 15, size 0), and kEndOfBlockAdvance for EOB and the
// other runs with size 0, which end the block from any position.
inline constexpr int kEndOfBlockAdvance = 64;
inline constexpr int AcAdvance(uint16_t symbol) {
  const int size = symbol & 15;
  const int run = (symbol >> 4) & 15;
  if (size != 0) return run + 1;
  return run == 15 ? 16 : kEndOfBlockAdvance;
}

// huffval has room for an AC table's 256 symbols in both classes; a DC table
// uses the first 16.
struct HuffmanTable {
  bool defined;
  uint16_t min_length_minus_1;   // shortest code length - 1, 0 to 15
  uint16_t mincode[kMaxCodeLength];
  uint16_t maxcode[kMaxCodeLength];  // one past the last code of length k + 1
  uint16_t valptr[kMaxCodeLength];   // huffval index of the first symbol of length k + 1
  uint16_t lookup[kHuffmanLookupSize];  // symbol of every complete code value below 1024
  uint16_t huffval[kAcSymbolCount];
  uint32_t fast[kFastLookupSize];  // see FastSymbol
  uint16_t skip[kFastLookupSize];  // see SkipBitCount
};

// The symbol of the complete code `code` of length k + 1: through `lookup`
// below 1024, else through valptr; 0 where the table has no symbol for it
// (a corrupt table), so nothing outside it is read.
inline uint16_t SymbolOfCode(const HuffmanTable& table, uint16_t code, int k) {
  if (code < kHuffmanLookupSize) return table.lookup[code];
  const int32_t index = int32_t{table.valptr[k]} + code - table.mincode[k];
  if (index < 0 || index >= kAcSymbolCount) return 0;
  return table.huffval[index];
}

struct QuantTable {
  bool defined;
  int16_t values[64];  // DQT values x 16, kept to 16 bits, zigzag order
};

struct CodingTables {
  HuffmanTable dc_tables[2];
  HuffmanTable ac_tables[2];
  QuantTable quant_tables[4];
  uint16_t restart_interval;  // MCUs between restarts, 0 for none
};

// Builds the decoding form from the 16 code counts (codes of length 1 to 16)
// and the symbols in code order, as ReadDht does for each table. `lookup`
// is the working lookup of the DHT segment (entries inherited from an earlier
// table of the same segment, see ReadDht): the table's codes below 1024 are
// written into it, and it is copied into the table. `symbols` holds as many
// symbols as the counts add up to; huffval takes the first of them (all of
// them once ReadDht has checked the counts, at most 256) and keeps its
// entries past them. `fast` and `skip` are made last, from the table as it
// then stands, by following the bit-by-bit reading of a code over every pattern.
void BuildHuffmanTable(const uint8_t counts[kMaxCodeLength], const uint8_t* symbols,
                       uint16_t lookup[kHuffmanLookupSize], HuffmanTable& table);
