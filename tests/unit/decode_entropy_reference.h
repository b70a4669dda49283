// The tests' oracle of the entropy decoder and the MCU decoders: the
// design's reading, bit by bit, on the scan decoder's own records. Every bit
// comes from ScanDecoder::bits; a byte is taken (ReadByte) only when a bit of
// it is needed, a 0xFF with the byte after it (0x00 dropped, anything else
// the input's fault kMarkerInData). No tables beyond the DHT's maxcode and
// symbols, no look-ahead. The product's decoders must leave exactly the same
// blocks, predictors, bit reader, read buffer, faults and messages.
#pragma once

#include <cstdint>

#include "decode/scan_decoder.h"
#include "stream/coding_tables.h"

namespace entropy_reference {

// The next n bits (0..16), most significant first.
uint16_t ReadBits(ScanDecoder& decoder, int n);

// DECODE (T.81 F.2.2.3): from the shortest code length on, the first length
// whose code value is below maxcode; symbol 0 when none is within 16 bits.
uint16_t DecodeSymbol(ScanDecoder& decoder, const HuffmanTable& table);

// EXTEND, written as T.81 F.2.2.1 has it.
int16_t Extend(uint16_t v, int s);

int16_t DcDifference(ScanDecoder& decoder, const HuffmanTable& table);

struct AcCode {
  uint16_t symbol;
  int16_t value;  // 0 for size 0
};
AcCode Ac(ScanDecoder& decoder, const HuffmanTable& table);

// One AC symbol passed over at zigzag position l: the position after it,
// 64 for the symbols that end the block.
int SkipAcStep(ScanDecoder& decoder, const HuffmanTable& table, int l);

// DecodeMcu, DecodeMcuLuma and DecodeMcuDc, with the product's RestartCheck.
void DecodeMcu(ScanDecoder& decoder);
void DecodeMcuLuma(ScanDecoder& decoder);
void DecodeMcuDc(ScanDecoder& decoder);

}  // namespace entropy_reference
