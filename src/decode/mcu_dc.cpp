#include "decode/mcu.h"

namespace {

// The block's DC level: (predictor x Q[0]) / 8, the product kept to 16 bits
// and the quotient truncated towards zero (-12 gives -1, where the flat
// block of DecodeMcu gives -2). The AC data is passed over.
inline void DecodeBlockDc(int16_t* block, const ScanEntrySources& sources) {
  ComponentSpec& component = *sources.component;
  component.dc_predictor = Add16(component.dc_predictor, DecodeDcDifference(*sources.dc_table));
  block[0] = static_cast<int16_t>(LowProduct(component.dc_predictor, sources.quant[0]) / 8);
  SkipAcCoefficients(*sources.ac_table);
}

}  // namespace

// Every entry is decoded, so the chroma predictors stay in step even where
// only the luminance level is used.
void DecodeMcuDc() {
  RestartCheck();
  int entries = McuEntryCount();
  for (int i = 0; i < entries; ++i) {
    ScanEntrySources sources = SourcesOfEntry(i);
    for (int j = 0; j < sources.v; ++j) {
      for (int k = 0; k < sources.h; ++k) DecodeBlockDc(program.mcu_blocks[i][k][j], sources);
    }
  }
}
