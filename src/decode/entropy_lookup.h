// The MCU decoders' twins and the one place that chooses between them.
// The plain twins read every code through DecodeSymbol and ReadBits (bit by
// bit past the shortest code length); the lookup twins through LookupSource
// (fast_bits.h). Both give the same blocks, predictors, bit reader, read
// buffer, faults and messages for any input; DecodeMcu, DecodeMcuLuma and
// DecodeMcuDc call the chosen twin.
#pragma once

#include "decode/scan_decoder.h"

enum class EntropyDecoding { kPlain, kLookup };

// The twin in use: kLookup, or kPlain in a build with MIRUKA_PLAIN_ENTROPY
// defined.
inline constexpr EntropyDecoding ChosenEntropyDecoding() {
#ifdef MIRUKA_PLAIN_ENTROPY
  return EntropyDecoding::kPlain;
#else
  return EntropyDecoding::kLookup;
#endif
}

void DecodeMcuPlain(ScanDecoder& decoder);
void DecodeMcuLumaPlain(ScanDecoder& decoder);
void DecodeMcuDcPlain(ScanDecoder& decoder);

void DecodeMcuLookup(ScanDecoder& decoder);
void DecodeMcuLumaLookup(ScanDecoder& decoder);
void DecodeMcuDcLookup(ScanDecoder& decoder);
