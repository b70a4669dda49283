#include "decode/mcu_decoders.h"

#include <algorithm>
#include <cstring>

#include "common/word_arith.h"
#include "decode/ac_lookup.h"
#include "decode/entropy_decoder.h"
#include "decode/idct.h"
#include "decode/mcu_entry.h"
#include "decode/restart.h"

namespace {

// Eight coefficients as one generic vector of the compiler (GCC and Clang
// lower it to the machine's vector registers, or to plain stores).
using EightCoefficients = int16_t __attribute__((vector_size(16)));

// All 64 coefficients 0, in eight 16-byte stores: an int16_t fill becomes a
// string store, which costs more for 128 bytes. Each store is a copy of
// bytes, so the block needs no vector alignment.
inline void ClearBlock(int16_t* block) {
  constexpr EightCoefficients kZeros{};
  for (int i = 0; i < kBlockSize; i += 8) std::memcpy(block + i, &kZeros, sizeof kZeros);
}

// One block: DC prediction (16-bit wrap), the AC data, the inverse DCT. A
// block whose first AC symbol is EOB is flat: its mean B[0] / 8 (rounded
// towards minus infinity) fills it, and no inverse DCT runs.
//
// The AC data goes one step per symbol: the zigzag position moves by the
// step's advance and the coefficient lands one before it. A ZRL thus writes
// a zero where the block already holds one; an EOB (advance 64) carries the
// position past 64 from anywhere, as does a run past 63, and the
// coefficient of that symbol is dropped: it lands on B[0], which the DC
// term then overwrites (ZigzagQuant).
inline void DecodeBlock(EntropyDecoder& entropy, int16_t* block, const ScanEntrySources& sources) {
  int16_t& predictor = *sources.predictor;
  predictor = Add16(predictor, entropy.DcDifference(*sources.dc_table));
  const int16_t dc = LowProduct(predictor, sources.quant[0]);
  AcStep step = entropy.Step(sources.ac_steps, *sources.ac_table);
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
    step = entropy.Step(sources.ac_steps, *sources.ac_table);
  }
  block[0] = dc;
  InverseDct8x8(block);
}

// The V x H blocks of scan entry i into slot i.
inline void DecodeEntryBlocks(EntropyDecoder& entropy, ScanDecoder& decoder, int i) {
  const ScanEntrySources sources = SourcesOfEntry(decoder, i);
  for (int j = 0; j < sources.v; ++j) {
    for (int k = 0; k < sources.h; ++k) {
      DecodeBlock(entropy, decoder.blocks.values[i][k][j], sources);
    }
  }
}

// The data of scan entry i read and dropped; its predictor is left alone.
inline void SkipEntryBlocks(EntropyDecoder& entropy, ScanDecoder& decoder, int i) {
  const ScanEntrySources sources = SourcesOfEntry(decoder, i);
  for (int block = 0; block < sources.h * sources.v; ++block) {
    entropy.DcDifference(*sources.dc_table);
    entropy.SkipAc(*sources.ac_table, sources.ac_skip_runs);
  }
}

}  // namespace

void DecodeMcu(ScanDecoder& decoder) {
  if (!decoder.ac_lookup.steps_ready) PrepareAcSteps(decoder);
  RestartCheck(decoder);
  EntropyDecoder entropy(decoder);
  const int entries = McuEntryCount(decoder);
  for (int i = 0; i < entries; ++i) DecodeEntryBlocks(entropy, decoder, i);
  entropy.Finish();
}

void DecodeMcuLuma(ScanDecoder& decoder) {
  if (!decoder.ac_lookup.steps_ready) PrepareAcSteps(decoder);
  if (!decoder.ac_lookup.skip_runs_ready) PrepareAcSkipRuns(decoder);
  RestartCheck(decoder);
  EntropyDecoder entropy(decoder);
  const int entries = McuEntryCount(decoder);
  if (entries > 0) {
    DecodeEntryBlocks(entropy, decoder, 0);
    for (int i = 1; i < entries; ++i) SkipEntryBlocks(entropy, decoder, i);
  }
  entropy.Finish();
}
