#include "decode/ac_lookup.h"

#include "decode/mcu_entry.h"

void PrepareAcSteps(ScanDecoder& decoder) {
  for (int t = 0; t < 2; ++t) {
    const HuffmanTable& table = decoder.tables->ac_tables[t];
    uint32_t* steps = decoder.ac_lookup.steps[t];
    for (int p = 0; p < kFastLookupSize; ++p) {
      const uint32_t fast = table.fast[p];
      const int total = FastFoldedLength(fast);
      if (total == 0) {
        steps[p] = 0;
        continue;
      }
      const int advance = AcAdvance(static_cast<uint16_t>(FastSymbol(fast)));
      steps[p] = static_cast<uint32_t>(total) | static_cast<uint32_t>(advance) << 8 |
                 uint32_t{static_cast<uint16_t>(FastFoldedValue(fast))} << 16;
    }
  }
  for (int t = 0; t < 4; ++t) {
    ZigzagQuant* entries = decoder.ac_lookup.zigzag_quant[t];
    const int16_t* quant = decoder.tables->quant_tables[t].values;
    entries[0] = ZigzagQuant{0, 0};
    for (int l = 1; l < 2 * kBlockSize; ++l) {
      const int z = l - 1;
      entries[l] = z < kBlockSize ? ZigzagQuant{quant[z], kZigzagOrder[z]} : ZigzagQuant{0, 0};
    }
  }
  decoder.ac_lookup.steps_ready = true;
}

// Follows EntropyDecoder::SkipAc over the symbols of each pattern: a symbol
// joins the run when its code and bits lie within the pattern and the
// advances before it add up to less than 64 (an EOB advances by 64, so
// nothing follows one). A later symbol is found in `skip` from the rest of
// the pattern with zeros behind it, which is its own entry whenever its
// bits lie within that rest.
void PrepareAcSkipRuns(ScanDecoder& decoder) {
  for (int t = 0; t < 2; ++t) {
    const HuffmanTable& table = decoder.tables->ac_tables[t];
    SkipRun* runs = decoder.ac_lookup.skip_runs[t];
    for (uint32_t p = 0; p < kSkipRunSize; ++p) {
      int used = 0;
      int advance = 0;
      int lead = 0;
      for (;;) {
        const uint32_t rest = (p << used) & (kSkipRunSize - 1);
        const uint16_t skip = table.skip[rest >> (kSkipRunBits - kFastLookupBits)];
        if (skip == 0 || SkipBitCount(skip) > kSkipRunBits - used) break;
        if (advance >= kBlockSize) break;
        lead = advance;
        advance += SkipAdvance(skip);
        used += SkipBitCount(skip);
      }
      runs[p] = used == 0 ? SkipRun{}
                          : SkipRun{static_cast<uint8_t>(used), static_cast<uint8_t>(advance),
                                    static_cast<uint8_t>(kBlockSize - lead), 0};
    }
  }
  decoder.ac_lookup.skip_runs_ready = true;
}
