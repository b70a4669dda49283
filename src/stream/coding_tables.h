// The decoding forms of the DHT and DQT tables and the restart interval
// (ITU-T T.81 B.2.4), built by the table-segment readers.
#pragma once

#include <cstdint>

inline constexpr int kHuffmanLookupSize = 1024;
inline constexpr int kDcSymbolCount = 16;
inline constexpr int kAcSymbolCount = 256;
inline constexpr int kMaxCodeLength = 16;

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
};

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
// entries past them.
void BuildHuffmanTable(const uint8_t counts[kMaxCodeLength], const uint8_t* symbols,
                       uint16_t lookup[kHuffmanLookupSize], HuffmanTable& table);
