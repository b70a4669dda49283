// The renderers on one 1120-pixel band of random samples, drawn to the
// emulated screen (the BIOS call every eight pixels included). Items are
// displayed pixels.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "display/render_color.h"
#include "display/render_grey.h"
#include "display/setup.h"
#include "driver/command_line.h"
#include "program_state.h"

namespace {

constexpr int kWidth = 1120;
constexpr int kBandRows = 16;

std::vector<uint8_t> planes[3];

// A 1120 x 16 picture in one band of random samples, the display set up for
// `mode` with a palette of spread-out colours.
void SetUpBand(int16_t mode) {
  InitDefaults();
  program.options.output_mode = mode;
  program.decoder.width = kWidth;
  program.decoder.height = kBandRows;
  program.decoder.max_v = 2;
  program.decoder.max_h = 2;
  std::mt19937 random(1);
  std::uniform_int_distribution<int> level(0, 255);
  for (auto& entry : program.analog_palette) {
    for (uint8_t& gun : entry) gun = static_cast<uint8_t>(17 * (level(random) % 16));
  }
  for (int p = 0; p < 3; ++p) {
    planes[p].resize(kWidth * kBandRows);
    for (uint8_t& sample : planes[p]) sample = static_cast<uint8_t>(level(random));
    program.bands[p].plane = planes[p].data();
    program.bands[p].stride = kWidth;
    for (int r = 0; r < kBandRows; ++r) program.bands[p].rows[r] = planes[p].data() + r * kWidth;
  }
  SetUpDisplay();
}

void RunBand(benchmark::State& state, int16_t mode, void (*render)(int32_t), int pixels) {
  SetUpBand(mode);
  for (auto _ : state) {
    render(0);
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
