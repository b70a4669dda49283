#include "common/word_arith.h"
#include "decode/ac_lookup.h"
#include "decode/entropy_decoder.h"
#include "decode/mcu_decoders.h"
#include "decode/mcu_entry.h"
#include "decode/restart.h"

namespace {

// The block's DC level: (predictor x Q[0]) / 8, the product kept to 16 bits
// and the quotient truncated towards zero (-12 gives -1, where the flat
// block of DecodeMcu gives -2). The AC data is passed over.
inline void DecodeBlockDc(EntropyDecoder& entropy, int16_t* block,
                          const ScanEntrySources& sources) {
  int16_t& predictor = *sources.predictor;
  predictor = Add16(predictor, entropy.DcDifference(*sources.dc_table));
  block[0] = static_cast<int16_t>(LowProduct(predictor, sources.quant[0]) / 8);
  entropy.SkipAc(*sources.ac_table, sources.ac_skip_runs);
}

}  // namespace

// Every entry is decoded, so the chroma predictors stay in step even where
// only the luminance level is used.
void DecodeMcuDc(ScanDecoder& decoder) {
  if (!decoder.ac_lookup.skip_runs_ready) PrepareAcSkipRuns(decoder);
  RestartCheck(decoder);
  EntropyDecoder entropy(decoder);
  const int entries = McuEntryCount(decoder);
  for (int i = 0; i < entries; ++i) {
    const ScanEntrySources sources = SourcesOfEntry(decoder, i);
    for (int j = 0; j < sources.v; ++j) {
      for (int k = 0; k < sources.h; ++k) {
        DecodeBlockDc(entropy, decoder.blocks.values[i][k][j], sources);
      }
    }
  }
  entropy.Finish();
}
