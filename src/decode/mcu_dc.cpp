#include <type_traits>

#include "decode/entropy_lookup.h"
#include "decode/fast_bits.h"
#include "decode/mcu_decoders.h"
#include "decode/mcu_entry.h"

namespace {

// The block's DC level: (predictor x Q[0]) / 8, the product kept to 16 bits
// and the quotient truncated towards zero (-12 gives -1, where the flat
// block of DecodeMcu gives -2). The AC data is passed over.
template <class Source>
inline void DecodeBlockDc(Source& source, int16_t* block, const ScanEntrySources& sources) {
  int16_t& predictor = *sources.predictor;
  predictor = Add16(predictor, source.DcDifference(*sources.dc_table));
  block[0] = static_cast<int16_t>(LowProduct(predictor, sources.quant[0]) / 8);
  source.SkipAc(*sources.ac_table, sources.ac_skip_runs);
}

// Every entry is decoded, so the chroma predictors stay in step even where
// only the luminance level is used.
template <class Source>
void DecodeMcuDcWith(ScanDecoder& decoder) {
  if constexpr (std::is_same_v<Source, LookupSource>) {
    if (!decoder.ac_lookup.skip_runs_ready) PrepareAcSkipRuns(decoder);
  }
  RestartCheck(decoder);
  Source source(decoder);
  const int entries = McuEntryCount(decoder);
  for (int i = 0; i < entries; ++i) {
    const ScanEntrySources sources = SourcesOfEntry(decoder, i);
    for (int j = 0; j < sources.v; ++j) {
      for (int k = 0; k < sources.h; ++k) {
        DecodeBlockDc(source, decoder.blocks.values[i][k][j], sources);
      }
    }
  }
  source.Finish();
}

}  // namespace

void DecodeMcuDcPlain(ScanDecoder& decoder) { DecodeMcuDcWith<PlainSource>(decoder); }
void DecodeMcuDcLookup(ScanDecoder& decoder) { DecodeMcuDcWith<LookupSource>(decoder); }

void DecodeMcuDc(ScanDecoder& decoder) {
  if constexpr (ChosenEntropyDecoding() == EntropyDecoding::kLookup) {
    DecodeMcuDcLookup(decoder);
  } else {
    DecodeMcuDcPlain(decoder);
  }
}
