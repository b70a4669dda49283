#include "decode_entropy_reference.h"

#include <algorithm>

#include "common/word_arith.h"
#include "decode/idct.h"
#include "decode/mcu_entry.h"
#include "decode/restart.h"
#include "messages.h"
#include "stream/read_buffer.h"

namespace entropy_reference {

namespace {

uint16_t ReadBit(ScanDecoder& decoder) {
  BitReader& bits = decoder.bits;
  if (bits.count == 0) {
    ReadBuffer& input = *decoder.input;
    const uint8_t b = ReadByte(input);
    if (b == 0xFF) {
      const uint8_t code = ReadByte(input);
      if (code != 0) RecordInputFault(input, RunFault(fault_text::kMarkerInData, code));
    }
    bits.window = static_cast<uint16_t>(bits.window << 8 | b);
    bits.count = 8;
  }
  bits.count = static_cast<int16_t>(bits.count - 1);
  return static_cast<uint16_t>((bits.window >> bits.count) & 1);
}

void SkipAc(ScanDecoder& decoder, const HuffmanTable& table) {
  int l = 1;
  while (l < 64) l = SkipAcStep(decoder, table, l);
}

// The AC coefficients of a block from zigzag position 1 on, `code` the first
// and not an EOB; a run or ZRL past 63 ends the block and its coefficient
// is dropped.
void DecodeAc(ScanDecoder& decoder, int16_t* block, const int16_t* quant,
              const HuffmanTable& table, AcCode code) {
  int l = 1;
  for (;;) {
    const int size = code.symbol & 15;
    const int run = code.symbol >> 4;
    if (size == 0) {
      if (run != 15) return;
      l += 16;
    } else {
      l += run;
      if (l >= 64) return;
      block[kZigzagOrder[l]] = LowProduct(code.value, quant[l]);
      l += 1;
    }
    if (l >= 64) return;
    code = Ac(decoder, table);
  }
}

void DecodeBlock(ScanDecoder& decoder, int16_t* block, const ScanEntrySources& sources) {
  int16_t& predictor = *sources.predictor;
  predictor = Add16(predictor, DcDifference(decoder, *sources.dc_table));
  const int16_t dc = LowProduct(predictor, sources.quant[0]);
  const AcCode code = Ac(decoder, *sources.ac_table);
  if ((code.symbol & 15) == 0 && (code.symbol >> 4) != 15) {
    std::fill_n(block, 64, ShiftRightArith(dc, 3));
    return;
  }
  std::fill_n(block, 64, int16_t{0});
  block[0] = dc;
  DecodeAc(decoder, block, sources.quant, *sources.ac_table, code);
  InverseDct8x8(block);
}

void DecodeEntry(ScanDecoder& decoder, int i) {
  const ScanEntrySources sources = SourcesOfEntry(decoder, i);
  for (int j = 0; j < sources.v; ++j) {
    for (int k = 0; k < sources.h; ++k) {
      DecodeBlock(decoder, decoder.blocks.values[i][k][j], sources);
    }
  }
}

}  // namespace

uint16_t ReadBits(ScanDecoder& decoder, int n) {
  uint16_t v = 0;
  for (int i = 0; i < n; ++i) v = static_cast<uint16_t>(v << 1 | ReadBit(decoder));
  return v;
}

uint16_t DecodeSymbol(ScanDecoder& decoder, const HuffmanTable& table) {
  int k = table.min_length_minus_1 & 15;
  auto code = ReadBits(decoder, k + 1);
  while (table.maxcode[k] <= code) {
    if (k == 15) return 0;
    code = static_cast<uint16_t>(code << 1 | ReadBit(decoder));
    ++k;
  }
  if (code < kHuffmanLookupSize) return table.lookup[code];
  const int index = table.valptr[k] + code - table.mincode[k];
  return index >= 0 && index < 256 ? table.huffval[index] : 0;
}

int16_t Extend(uint16_t v, int s) {
  if (s == 0 || v >= (1u << (s - 1))) return static_cast<int16_t>(v);
  return static_cast<int16_t>(static_cast<int>(v) - (1 << s) + 1);
}

int16_t DcDifference(ScanDecoder& decoder, const HuffmanTable& table) {
  const int s = DecodeSymbol(decoder, table);
  if (s > 15) return 0;
  return Extend(ReadBits(decoder, s), s);
}

AcCode Ac(ScanDecoder& decoder, const HuffmanTable& table) {
  const uint16_t symbol = DecodeSymbol(decoder, table);
  const int size = symbol & 15;
  return {symbol, size == 0 ? int16_t{0} : Extend(ReadBits(decoder, size), size)};
}

int SkipAcStep(ScanDecoder& decoder, const HuffmanTable& table, int l) {
  const uint16_t symbol = DecodeSymbol(decoder, table);
  const int size = symbol & 15;
  const int run = symbol >> 4;
  if (size == 0) return run == 15 ? l + 16 : 64;
  ReadBits(decoder, size);
  return l + run + 1;
}

void DecodeMcu(ScanDecoder& decoder) {
  RestartCheck(decoder);
  for (int i = 0; i < McuEntryCount(decoder); ++i) DecodeEntry(decoder, i);
}

void DecodeMcuLuma(ScanDecoder& decoder) {
  RestartCheck(decoder);
  const int entries = McuEntryCount(decoder);
  if (entries == 0) return;
  DecodeEntry(decoder, 0);
  for (int i = 1; i < entries; ++i) {
    const ScanEntrySources sources = SourcesOfEntry(decoder, i);
    for (int block = 0; block < sources.h * sources.v; ++block) {
      DcDifference(decoder, *sources.dc_table);
      SkipAc(decoder, *sources.ac_table);
    }
  }
}

void DecodeMcuDc(ScanDecoder& decoder) {
  RestartCheck(decoder);
  for (int i = 0; i < McuEntryCount(decoder); ++i) {
    const ScanEntrySources sources = SourcesOfEntry(decoder, i);
    for (int j = 0; j < sources.v; ++j) {
      for (int k = 0; k < sources.h; ++k) {
        int16_t& predictor = *sources.predictor;
        predictor = Add16(predictor, DcDifference(decoder, *sources.dc_table));
        decoder.blocks.values[i][k][j][0] =
            static_cast<int16_t>(LowProduct(predictor, sources.quant[0]) / 8);
        SkipAc(decoder, *sources.ac_table);
      }
    }
  }
}

}  // namespace entropy_reference
