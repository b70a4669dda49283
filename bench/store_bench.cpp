// The store routines per MCU, on random McuBlocks, across a 1024-pixel band:
// the fast paths (the entries, with the chosen kernel variant) beside the
// general resampling routine on the same layout, the grey and preview
// routines, and the reference and vector bodies of the fast paths on their
// own, the vector body on each Highway target this processor runs
// (BM_Store/<reference|vector-TARGET>/<routine>). Items are pixels stored.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/band_buffer.h"
#include "decode/mcu_blocks.h"
#include "decode/mcu_layout.h"
#include "decode/store.h"
#include "driver/kernel_choice.h"
#include "stream/frame.h"

namespace {

constexpr int kBandWidth = 1024;

// A three-component frame with the first component at h x v and the others
// at 1 x 1: its band buffers allocated and McuBlocks random.
struct StoreSetup {
  BandBuffers bands{};
  McuBlocks blocks{};
};

void SetUpLayout(StoreSetup& setup, int h, int v) {
  Frame frame{};
  frame.width = kBandWidth;
  frame.height = static_cast<int16_t>(8 * v);
  frame.component_count = 3;
  frame.max_h = static_cast<int16_t>(h);
  frame.max_v = static_cast<int16_t>(v);
  for (int c = 0; c < 3; ++c) {
    frame.components[c].h = static_cast<int16_t>(c == 0 ? h : 1);
    frame.components[c].v = static_cast<int16_t>(c == 0 ? v : 1);
  }
  if (!AllocateBandBuffers(setup.bands, LayoutOfFrame(frame), 3)) std::abort();
  std::mt19937 random(1);
  std::uniform_int_distribution<int> sample(-2048, 2047);
  for (auto& slot : setup.blocks.values) {
    for (auto& column : slot) {
      for (auto& block : column) {
        for (int16_t& value : block) value = static_cast<int16_t>(sample(random));
      }
    }
  }
}

void StoreBand(benchmark::State& state, StoreRoutine store, int h, int v, int pixels_per_mcu) {
  StoreSetup setup;
  SetUpLayout(setup, h, v);
  const int32_t mcu_width = 8 * h;
  for (auto _ : state) {
    for (int32_t x = 0; x < kBandWidth; x += mcu_width) store(setup.blocks, setup.bands, x);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kBandWidth / mcu_width) * pixels_per_mcu);
  ReleaseBandBuffers(setup.bands);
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

const bool registered = [] {
  struct Routine {
    const char* name;
    StoreRoutine reference;
    StoreRoutine DecodeKernels::*vector;
    int h;
    int v;
  };
  const Routine routines[] = {
      {"rgb1x1", StoreRgb1x1Reference, &DecodeKernels::store_rgb_1x1, 1, 1},
      {"rgb2x1", StoreRgb2x1Reference, &DecodeKernels::store_rgb_2x1, 2, 1},
      {"rgb2x2", StoreRgb2x2Reference, &DecodeKernels::store_rgb_2x2, 2, 2},
      {"grey1x1", StoreGreyReference, &DecodeKernels::store_grey, 1, 1},
      {"grey2x2", StoreGreyReference, &DecodeKernels::store_grey, 2, 2},
  };
  struct Body {
    std::string name;
    StoreRoutine store;
  };
  for (const Routine& r : routines) {
    std::vector<Body> bodies = {{"reference", r.reference}};
    for (const VectorTargetWord& named : RunnableVectorTargetWords()) {
      bodies.push_back({"vector-" + std::string(named.target_name),
                        DecodeKernelsOf(KernelChoice{false, named.target}).*r.vector});
    }
    const int h = r.h;
    const int v = r.v;
    for (const Body& body : bodies) {
      benchmark::RegisterBenchmark(("BM_Store/" + body.name + "/" + r.name).c_str(),
                                   [body, h, v](benchmark::State& state) {
                                     StoreBand(state, body.store, h, v, 64 * h * v);
                                   });
    }
  }
  return true;
}();

}  // namespace
