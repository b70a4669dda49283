#include "decode/mcu_decoders.h"

#include <algorithm>

#include "decode/idct.h"
#include "decode/mcu_entry.h"

namespace {

// Size 0 with any run but 15 (ZRL) ends the block; runs 1 to 14 with size 0
// are taken as EOB too.
inline bool IsEndOfBlock(uint16_t symbol) { return (symbol & 15) == 0 && (symbol >> 4) != 15; }

// The AC coefficients of a block from position 1 on, dequantised into their
// natural positions; `symbol` is the block's first AC symbol, not an EOB. The
// block is all zeros but its DC term on entry. A run or ZRL that carries the
// position past 63 ends the block, and the coefficient of that symbol is
// dropped (its bits are read all the same).
inline void DecodeAcCoefficients(ScanDecoder& decoder, int16_t* block, const int16_t* quant,
                                 const HuffmanTable& table, uint16_t symbol) {
  int l = 1;
  for (;;) {
    int size = symbol & 15;
    int run = symbol >> 4;
    if (size == 0) {
      if (run != 15) return;  // EOB: the rest stays zero
      l += 16;                // ZRL: sixteen zeros
    } else {
      l += run;
      int16_t value = Extend(ReadBits(decoder, size), size);
      if (l >= kBlockSize) return;
      block[kZigzagOrder[l]] = LowProduct(value, quant[l]);
      l += 1;
    }
    if (l >= kBlockSize) return;
    symbol = DecodeSymbol(decoder, table);
  }
}

// One block: DC prediction (16-bit wrap), the AC data, the inverse DCT. A
// block whose first AC symbol is EOB is flat: its mean B[0] / 8 (rounded
// towards minus infinity) fills it, and no inverse DCT runs.
inline void DecodeBlock(ScanDecoder& decoder, int16_t* block, const ScanEntrySources& sources) {
  int16_t& predictor = *sources.predictor;
  predictor = Add16(predictor, DecodeDcDifference(decoder, *sources.dc_table));
  int16_t dc = LowProduct(predictor, sources.quant[0]);
  uint16_t symbol = DecodeSymbol(decoder, *sources.ac_table);
  if (IsEndOfBlock(symbol)) {
    std::fill_n(block, kBlockSize, ShiftRightArith(dc, 3));
    return;
  }
  std::fill_n(block, kBlockSize, int16_t{0});
  block[0] = dc;
  DecodeAcCoefficients(decoder, block, sources.quant, *sources.ac_table, symbol);
  InverseDct8x8(block);
}

// The V x H blocks of scan entry i into slot i.
inline void DecodeEntryBlocks(ScanDecoder& decoder, int i) {
  const ScanEntrySources sources = SourcesOfEntry(decoder, i);
  for (int j = 0; j < sources.v; ++j) {
    for (int k = 0; k < sources.h; ++k) {
      DecodeBlock(decoder, decoder.blocks.values[i][k][j], sources);
    }
  }
}

// The data of scan entry i read and dropped; its predictor is left alone.
inline void SkipEntryBlocks(ScanDecoder& decoder, int i) {
  const ScanEntrySources sources = SourcesOfEntry(decoder, i);
  for (int block = 0; block < sources.h * sources.v; ++block) {
    DecodeDcDifference(decoder, *sources.dc_table);
    SkipAcCoefficients(decoder, *sources.ac_table);
  }
}

}  // namespace

void DecodeMcu(ScanDecoder& decoder) {
  RestartCheck(decoder);
  const int entries = McuEntryCount(decoder);
  for (int i = 0; i < entries; ++i) DecodeEntryBlocks(decoder, i);
}

void DecodeMcuLuma(ScanDecoder& decoder) {
  RestartCheck(decoder);
  const int entries = McuEntryCount(decoder);
  if (entries == 0) return;
  DecodeEntryBlocks(decoder, 0);
  for (int i = 1; i < entries; ++i) SkipEntryBlocks(decoder, i);
}
