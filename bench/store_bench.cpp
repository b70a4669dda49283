// The store routines per MCU, on random McuBlocks, across a 1024-pixel band:
// the fast paths beside the general resampling routine on the same layout,
// and the grey and preview routines. Items are pixels stored.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "decode/band_buffer.h"
#include "decode/store.h"
#include "program_state.h"

namespace {

constexpr int kBandWidth = 1024;

// A three-component frame with the first component at h x v and the others
// at 1 x 1, its planes allocated and McuBlocks random.
void SetUpLayout(int h, int v) {
  std::memset(&program, 0, sizeof program);
  DecoderState& d = program.decoder;
  d.width = kBandWidth;
  d.height = static_cast<int16_t>(8 * v);
  d.component_count = 3;
  d.max_h = static_cast<int16_t>(h);
  d.max_v = static_cast<int16_t>(v);
  for (int c = 0; c < 3; ++c) {
    d.components[c].h = static_cast<int16_t>(c == 0 ? h : 1);
    d.components[c].v = static_cast<int16_t>(c == 0 ? v : 1);
    d.scan_components[c].component_index = static_cast<int16_t>(c);
  }
  AllocateBandBuffers(3);
  std::mt19937 random(1);
  std::uniform_int_distribution<int> sample(-2048, 2047);
  for (auto& slot : program.mcu_blocks) {
    for (auto& column : slot) {
      for (auto& block : column) {
        for (int16_t& value : block) value = static_cast<int16_t>(sample(random));
      }
    }
  }
}

void StoreBand(benchmark::State& state, void (*store)(int32_t), int h, int v,
               int pixels_per_mcu) {
  SetUpLayout(h, v);
  const int32_t mcu_width = 8 * h;
  for (auto _ : state) {
    for (int32_t x = 0; x < kBandWidth; x += mcu_width) store(x);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kBandWidth / mcu_width) * pixels_per_mcu);
  ReleaseBandBuffers(3);
}

void BM_StoreRgb1x1(benchmark::State& s) { StoreBand(s, StoreRgb1x1, 1, 1, 64); }
void BM_StoreRgb2x1(benchmark::State& s) { StoreBand(s, StoreRgb2x1, 2, 1, 128); }
void BM_StoreRgb2x2(benchmark::State& s) { StoreBand(s, StoreRgb2x2, 2, 2, 256); }
void BM_StoreRgbResampled1x1(benchmark::State& s) { StoreBand(s, StoreRgbResampled, 1, 1, 64); }
void BM_StoreRgbResampled2x2(benchmark::State& s) { StoreBand(s, StoreRgbResampled, 2, 2, 256); }
void BM_StoreRgbResampled1x2(benchmark::State& s) { StoreBand(s, StoreRgbResampled, 1, 2, 128); }
void BM_StoreGrey2x2(benchmark::State& s) { StoreBand(s, StoreGrey, 2, 2, 256); }
void BM_StoreBlockMeans2x2(benchmark::State& s) { StoreBand(s, StoreBlockMeans, 2, 2, 4); }

BENCHMARK(BM_StoreRgb1x1);
BENCHMARK(BM_StoreRgb2x1);
BENCHMARK(BM_StoreRgb2x2);
BENCHMARK(BM_StoreRgbResampled1x1);
BENCHMARK(BM_StoreRgbResampled2x2);
BENCHMARK(BM_StoreRgbResampled1x2);
BENCHMARK(BM_StoreGrey2x2);
BENCHMARK(BM_StoreBlockMeans2x2);

}  // namespace
