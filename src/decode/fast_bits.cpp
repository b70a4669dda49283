#include "decode/fast_bits.h"

#include "decode/mcu_entry.h"
#include "stream/read_buffer.h"

namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;

}  // namespace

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
      const AcStep step =
          StepOfCode({static_cast<uint16_t>(FastSymbol(fast)), FastFoldedValue(fast)});
      steps[p] = static_cast<uint32_t>(total) | static_cast<uint32_t>(step.advance) << 8 |
                 uint32_t{static_cast<uint16_t>(step.value)} << 16;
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

// Follows SkipAcCoefficients over the symbols of each pattern: a symbol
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

LookAhead FillLookAhead(LookAhead ahead, const uint8_t* data, uint32_t end) {
  while (ahead.bits <= 56 && ahead.pos < end) {
    const uint8_t b = data[ahead.pos];
    if (b == kMarkerPrefix) {
      // Only a stuffed 0xFF 00 whose zero is buffered too; a marker stops here.
      if (ahead.pos + 1 >= end || data[ahead.pos + 1] != 0) return ahead;
      ahead.pos += 2;
    } else {
      ahead.pos += 1;
    }
    ahead.acc |= uint64_t{b} << (56 - ahead.bits);
    ahead.bits += 8;
  }
  return ahead;
}

int16_t PlainDcDifference(ScanDecoder& decoder, const HuffmanTable& table) {
  const uint16_t s = DecodeSymbol(decoder, table);
  if (s > kMaxMagnitudeCategory) return 0;
  return Extend(ReadBits(decoder, s), s);
}

AcCode PlainAc(ScanDecoder& decoder, const HuffmanTable& table) {
  const uint16_t symbol = DecodeSymbol(decoder, table);
  const int size = symbol & 15;
  if (size == 0) return {symbol, 0};
  return {symbol, Extend(ReadBits(decoder, size), size)};
}

int PlainSkipAcStep(ScanDecoder& decoder, const HuffmanTable& table, int l) {
  const uint16_t symbol = DecodeSymbol(decoder, table);
  const int size = symbol & 15;
  const int run = symbol >> 4;
  if (size == 0) return run != 15 ? kBlockSize : l + 16;
  ReadBits(decoder, size);
  return l + run + 1;
}
