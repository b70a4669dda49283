#include "decode/mcu_decoders.h"

#include <algorithm>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/entropy_lookup.h"
#include "decode/fast_bits.h"
#include "decode/idct.h"
#include "decode/mcu_entry.h"

namespace {

// Size 0 with any run but 15 (ZRL) ends the block; runs 1 to 14 with size 0
// are taken as EOB too.
inline bool IsEndOfBlock(uint16_t symbol) { return (symbol & 15) == 0 && (symbol >> 4) != 15; }

// The AC coefficients of a block from position 1 on, dequantised into their
// natural positions; `code` is the block's first AC symbol with its value,
// not an EOB. The block is all zeros but its DC term on entry. A run or ZRL
// that carries the position past 63 ends the block, and the coefficient of
// that symbol is dropped (its bits are read all the same).
template <class Source>
inline void DecodeAcCoefficients(Source& source, int16_t* block, const int16_t* quant,
                                 const HuffmanTable& table, AcCode code) {
  int l = 1;
  for (;;) {
    const int size = code.symbol & 15;
    const int run = code.symbol >> 4;
    if (size == 0) {
      if (run != 15) return;  // EOB: the rest stays zero
      l += 16;                // ZRL: sixteen zeros
    } else {
      l += run;
      if (l >= kBlockSize) return;
      block[kZigzagOrder[l]] = LowProduct(code.value, quant[l]);
      l += 1;
    }
    if (l >= kBlockSize) return;
    code = source.Ac(table);
  }
}

// All 64 coefficients 0, in eight stores where the machine has them.
inline void ClearBlock(int16_t* block) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < kBlockSize; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), zero);
  }
#else
  std::fill_n(block, kBlockSize, int16_t{0});
#endif
}

// DecodeBlock on the lookup source, one step per AC symbol: the position
// moves by the step's advance and the coefficient lands one before it. A
// ZRL thus writes a zero where the block already holds one; an EOB (advance
// 64) carries the position past 64 from anywhere, as does a run past 63,
// and the coefficient of that symbol is dropped: it lands on B[0], which
// the DC term then overwrites (ZigzagQuant).
inline void DecodeBlockLookup(LookupSource& source, int16_t* block,
                              const ScanEntrySources& sources) {
  int16_t& predictor = *sources.predictor;
  predictor = Add16(predictor, source.DcDifference(*sources.dc_table));
  const int16_t dc = LowProduct(predictor, sources.quant[0]);
  AcStep step = source.Step(sources.ac_steps, *sources.ac_table);
  if (step.advance == kEndOfBlockAdvance) {
    std::fill_n(block, kBlockSize, ShiftRightArith(dc, 3));
    return;
  }
  ClearBlock(block);
  const ZigzagQuant* zigzag_quant = sources.zigzag_quant;
  int l = 1;
  for (;;) {
    l += step.advance;
    const ZigzagQuant& place = zigzag_quant[l & (2 * kBlockSize - 1)];
    block[place.position] = LowProduct(step.value, place.quant);
    if (l >= kBlockSize) break;
    step = source.Step(sources.ac_steps, *sources.ac_table);
  }
  block[0] = dc;
  InverseDct8x8(block);
}

// One block: DC prediction (16-bit wrap), the AC data, the inverse DCT. A
// block whose first AC symbol is EOB is flat: its mean B[0] / 8 (rounded
// towards minus infinity) fills it, and no inverse DCT runs.
template <class Source>
inline void DecodeBlock(Source& source, int16_t* block, const ScanEntrySources& sources) {
  int16_t& predictor = *sources.predictor;
  predictor = Add16(predictor, source.DcDifference(*sources.dc_table));
  int16_t dc = LowProduct(predictor, sources.quant[0]);
  const AcCode code = source.Ac(*sources.ac_table);
  if (IsEndOfBlock(code.symbol)) {
    std::fill_n(block, kBlockSize, ShiftRightArith(dc, 3));
    return;
  }
  ClearBlock(block);
  block[0] = dc;
  DecodeAcCoefficients(source, block, sources.quant, *sources.ac_table, code);
  InverseDct8x8(block);
}

// The V x H blocks of scan entry i into slot i.
template <class Source>
inline void DecodeEntryBlocks(Source& source, ScanDecoder& decoder, int i) {
  const ScanEntrySources sources = SourcesOfEntry(decoder, i);
  for (int j = 0; j < sources.v; ++j) {
    for (int k = 0; k < sources.h; ++k) {
      if constexpr (std::is_same_v<Source, LookupSource>) {
        DecodeBlockLookup(source, decoder.blocks.values[i][k][j], sources);
      } else {
        DecodeBlock(source, decoder.blocks.values[i][k][j], sources);
      }
    }
  }
}

// The data of scan entry i read and dropped; its predictor is left alone.
template <class Source>
inline void SkipEntryBlocks(Source& source, ScanDecoder& decoder, int i) {
  const ScanEntrySources sources = SourcesOfEntry(decoder, i);
  for (int block = 0; block < sources.h * sources.v; ++block) {
    source.DcDifference(*sources.dc_table);
    source.SkipAc(*sources.ac_table, sources.ac_skip_runs);
  }
}

template <class Source>
void DecodeMcuWith(ScanDecoder& decoder) {
  if constexpr (std::is_same_v<Source, LookupSource>) {
    if (!decoder.ac_lookup.steps_ready) PrepareAcSteps(decoder);
  }
  RestartCheck(decoder);
  Source source(decoder);
  const int entries = McuEntryCount(decoder);
  for (int i = 0; i < entries; ++i) DecodeEntryBlocks(source, decoder, i);
  source.Finish();
}

template <class Source>
void DecodeMcuLumaWith(ScanDecoder& decoder) {
  if constexpr (std::is_same_v<Source, LookupSource>) {
    if (!decoder.ac_lookup.steps_ready) PrepareAcSteps(decoder);
    if (!decoder.ac_lookup.skip_runs_ready) PrepareAcSkipRuns(decoder);
  }
  RestartCheck(decoder);
  Source source(decoder);
  const int entries = McuEntryCount(decoder);
  if (entries > 0) {
    DecodeEntryBlocks(source, decoder, 0);
    for (int i = 1; i < entries; ++i) SkipEntryBlocks(source, decoder, i);
  }
  source.Finish();
}

}  // namespace

void DecodeMcuPlain(ScanDecoder& decoder) { DecodeMcuWith<PlainSource>(decoder); }
void DecodeMcuLumaPlain(ScanDecoder& decoder) { DecodeMcuLumaWith<PlainSource>(decoder); }
void DecodeMcuLookup(ScanDecoder& decoder) { DecodeMcuWith<LookupSource>(decoder); }
void DecodeMcuLumaLookup(ScanDecoder& decoder) { DecodeMcuLumaWith<LookupSource>(decoder); }

void DecodeMcu(ScanDecoder& decoder) {
  if constexpr (ChosenEntropyDecoding() == EntropyDecoding::kLookup) {
    DecodeMcuLookup(decoder);
  } else {
    DecodeMcuPlain(decoder);
  }
}

void DecodeMcuLuma(ScanDecoder& decoder) {
  if constexpr (ChosenEntropyDecoding() == EntropyDecoding::kLookup) {
    DecodeMcuLumaLookup(decoder);
  } else {
    DecodeMcuLumaPlain(decoder);
  }
}
