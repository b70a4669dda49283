// The renderers on one 1120-pixel band of random samples, drawn to the
// emulated screen (the BIOS call every eight pixels included). Items are
// displayed pixels.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/color_table.h"
#include "common/run_settings.h"
#include "decode/band_buffer.h"
#include "display/fmr_display.h"
#include "display/render_color.h"
#include "display/render_grey.h"
#include "display/renderer.h"
#include "display/setup.h"
#include "driver/command_line.h"
#include "palette/inverse_map.h"

namespace {

constexpr int kWidth = 1120;
constexpr int kBandRows = 16;

// The records of one display stage, with the band held in `planes`.
struct BenchStage {
  Display display;
  ViewerOptions options = DefaultOptions();
  RunSettings settings;
  InverseColorMap map{};
  Renderer renderer;
  BandBuffers bands;
  std::vector<uint8_t> planes[3];
};

// A 1120 x 16 picture in one band of random samples, the display set up for
// `mode` with a palette of spread-out colours.
void SetUpBand(BenchStage& stage, int16_t mode) {
  stage.options.output_mode = mode;
  stage.settings.output_mode = mode;
  std::mt19937 random(1);
  std::uniform_int_distribution<int> level(0, 255);
  for (auto& entry : stage.settings.palette.entries) {
    for (uint8_t& gun : entry) gun = static_cast<uint8_t>(17 * (level(random) % 16));
  }
  BandBuffers& bands = stage.bands;
  bands.layout.max_h = 2;
  bands.layout.max_v = 2;
  bands.layout.mcu_width = 16;
  bands.layout.rows = kBandRows;
  bands.layout.stride = kWidth;
  bands.layout.width = kWidth;
  bands.layout.height = kBandRows;
  bands.plane_count = 3;
  for (int p = 0; p < 3; ++p) {
    stage.planes[p].resize(kWidth * kBandRows);
    for (uint8_t& sample : stage.planes[p]) sample = static_cast<uint8_t>(level(random));
    bands.planes[p].plane = stage.planes[p].data();
    for (int r = 0; r < kBandRows; ++r)
      bands.planes[p].rows[r] = stage.planes[p].data() + r * kWidth;
  }
  Renderer& renderer = stage.renderer;
  renderer.display = &stage.display;
  renderer.options = &stage.options;
  renderer.palette = &stage.settings.palette;
  renderer.map = &stage.map;
  renderer.output_mode = mode;
  renderer.picture = PictureShape{kWidth, kBandRows};
  if (!IsGreyMode(mode)) BuildInverseColorMap(stage.settings.palette, stage.map);
  SetUpDisplay(renderer, stage.settings);
}

void RunBand(benchmark::State& state, int16_t mode, BandRenderer render, int pixels) {
  BenchStage stage;
  SetUpBand(stage, mode);
  for (auto _ : state) {
    render(stage.renderer, stage.bands, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_RenderColorBand(benchmark::State& state) {
  RunBand(state, 0, RenderColorBand, kWidth * kBandRows);
}
void BM_RenderColorBandHalf(benchmark::State& state) {
  RunBand(state, 2, RenderColorBandHalf, kWidth * kBandRows / 4);
}
void BM_RenderGreyBand(benchmark::State& state) {
  RunBand(state, 1, RenderGreyBand, kWidth * kBandRows);
}

BENCHMARK(BM_RenderColorBand);
BENCHMARK(BM_RenderColorBandHalf);
BENCHMARK(BM_RenderGreyBand);

}  // namespace
