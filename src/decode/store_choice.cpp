// The choice of the store routine for the scan's sampling.
#include <algorithm>

#include "decode/store.h"

namespace {

bool SampledAt(const EntryFactors& factors, int entry, int32_t h, int32_t v) {
  return factors.h[entry] == h && factors.v[entry] == v;
}

// Scan entry 0 at the frame's largest factors: its blocks fill the MCU.
bool FirstEntryFillsMcu(const EntryFactors& factors, const McuLayout& layout) {
  return SampledAt(factors, 0, layout.max_h, layout.max_v);
}

}  // namespace

EntryFactors FactorsOfScanEntries(const Frame& frame, const ScanHeader& scan) {
  EntryFactors factors{};
  for (int i = 0; i < 3; ++i) {
    const int index = std::clamp<int>(scan.entries[i].component_index, 0, kMaxComponents - 1);
    factors.h[i] = frame.components[index].h;
    factors.v[i] = frame.components[index].v;
  }
  return factors;
}

// The fast paths cover chroma at 1 x 1 beside luma at 1 x 1, 2 x 1 or 2 x 2.
// They write exactly the MCU of that layout, so the luma factors must also be
// the frame's largest; anything else is resampled.
StoreRoutine ChooseColorStore(const EntryFactors& entry_factors, const McuLayout& layout) {
  if (!SampledAt(entry_factors, 1, 1, 1) || !SampledAt(entry_factors, 2, 1, 1) ||
      !FirstEntryFillsMcu(entry_factors, layout)) {
    return StoreRgbResampled;
  }
  if (SampledAt(entry_factors, 0, 1, 1)) return StoreRgb1x1;
  if (SampledAt(entry_factors, 0, 2, 1)) return StoreRgb2x1;
  if (SampledAt(entry_factors, 0, 2, 2)) return StoreRgb2x2;
  return StoreRgbResampled;
}

StoreRoutine ChooseGreyStore(const EntryFactors& entry_factors, const McuLayout& layout) {
  return FirstEntryFillsMcu(entry_factors, layout) ? StoreGrey : StoreGreyResampled;
}
