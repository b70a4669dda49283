// The renderers on one 1120-pixel band of random samples, drawn to the
// emulated screen (the BIOS call every eight pixels included), and their line
// kernels alone, each variant, on the same band. Items are displayed pixels.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/color_table.h"
#include "common/run_settings.h"
#include "decode/band_buffer.h"
#include "display/fmr_display.h"
#include "display/render_color.h"
#include "display/render_grey.h"
#include "display/render_kernels.h"
#include "display/renderer.h"
#include "display/setup.h"
#include "driver/command_line.h"
#include "palette/inverse_map.h"

namespace {

// Times drawing of one band of random samples at two depths: the band renderers called whole, and
// the line kernels they are built on called directly, one, two or four lines at a time. Each
// benchmark fills a BenchStage through SetUpBand before its timed loop, so building the palette,
// the map and the samples stays out of the figures. The kernel benchmarks look their variant up by
// name while running and build the colour tables themselves. Mode 0 is full-size colour, 1 grey
// and 2 half-size colour. Error rows carry over from one iteration to the next, so only the first
// pass starts from zeroed errors.
constexpr int kWidth = 1120;
// One row of MCUs at 2 x 2 sampling: 8 * 2 = 16 lines.
constexpr int kBandRows = 16;

// The records of one display stage, with the band held in `planes`.
struct BenchStage {
  Display display;
  ViewerOptions options = DefaultOptions();
  RunSettings settings;
  InverseColorMap map{};
  // Holds pointers to the display, options, palette and map beside it once SetUpBand has run, so
  // the stage must not be copied or moved after that.
  Renderer renderer;
  BandBuffers bands;
  // Owns the samples; bands only points into these vectors, so resizing one later would leave
  // those pointers dangling.
  std::vector<uint8_t> planes[3];
};

// A 1120 x 16 picture in one band of random samples, the display set up for
// `mode` with a palette of spread-out colours.
void SetUpBand(BenchStage& stage, int16_t mode) {
  // The mode is kept in three places, the options, the settings and the renderer (below), and all
  // must agree.
  stage.options.output_mode = mode;
  stage.settings.output_mode = mode;
  // A fixed seed gives each variant the same palette and samples, so their times can be compared.
  // The palette is drawn first, so a change in its size would change the samples too.
  std::mt19937 random(1);
  std::uniform_int_distribution<int> level(0, 255);
  for (auto& entry : stage.settings.palette.entries) {
    // Keeps guns to sixteen even steps from 0 to 255: a draw of 200 gives 200 % 16 = 8, and 17 * 8
    // = 136.
    for (uint8_t& gun : entry) gun = static_cast<uint8_t>(17 * (level(random) % 16));
  }
  BandBuffers& bands = stage.bands;
  bands.layout.max_h = 2;
  bands.layout.max_v = 2;
  // 8 * max_h; the 1120 pixels are then exactly 70 MCUs, with no partial one at the right edge.
  bands.layout.mcu_width = 16;
  bands.layout.rows = kBandRows;
  bands.layout.stride = kWidth;
  bands.layout.width = kWidth;
  bands.layout.height = kBandRows;
  bands.plane_count = 3;
  for (int p = 0; p < 3; ++p) {
    // All three planes are full size, 1120 * 16 = 17920 samples, whatever max_h and max_v say. The
    // resize must come before data() is taken below.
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
  // Grey modes leave the map zeroed, as only colour reduction looks colours up in it.
  if (!IsGreyMode(mode)) BuildInverseColorMap(stage.settings.palette, stage.map);
  // Comes last, because it is handed the renderer with its pointers, mode and picture size already
  // filled in.
  SetUpDisplay(renderer, stage.settings);
}

// `pixels` is the number of displayed pixels in a band and serves only the rate; the renderer
// takes its sizes from the stage.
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
  // Half size in both directions shows 560 x 8 = 4480 pixels, a quarter of the 17920 samples in a
  // plane.
  RunBand(state, 2, RenderColorBandHalf, kWidth * kBandRows / 4);
}
void BM_RenderGreyBand(benchmark::State& state) {
  RunBand(state, 1, RenderGreyBand, kWidth * kBandRows);
}

// The band's 16 lines through one variant's kernel, the error rows carried
// from line to line as the renderer carries them.
void RunKernel(benchmark::State& state, const RenderKernels& kernels, int16_t mode, bool half) {
  BenchStage stage;
  SetUpBand(stage, mode);
  // Static, so one table is shared by all calls and refilled by each. Together with the static
  // error rows below, this means these benchmarks must not be run on several threads.
  static uint64_t entries[kColorTableSize];
  BuildEntryColors(stage.map.nearest, stage.settings.palette.entries, entries);
  // In mode 1 this is built from a zeroed map, which does no harm to the result: grey_line is not
  // given it.
  const ColorReduction reduction{stage.map.nearest, stage.settings.palette.entries, entries,
                                 stage.options.error_limit, false};
  // Zeroed once in the program, then carried on through iterations, repeated calls and variants.
  static ErrorRows errors{};
  uint8_t indices[kErrorRowLength];
  const BandBuffers& bands = stage.bands;
  const int lines = half ? kBandRows / 2 : kBandRows;
  const int pixels = half ? kWidth / 2 : kWidth - 1;  // the error rows hold 1120 pixels
  for (auto _ : state) {
    for (int line = 0; line < lines; ++line) {
      const ErrorEntry* current = errors.rows[line & 1];
      ErrorEntry* next = errors.rows[(line & 1) ^ 1];
      const int row = half ? 2 * line : line;
      const ColorRows upper{bands.planes[0].rows[row], bands.planes[1].rows[row],
                            bands.planes[2].rows[row]};
      if (mode == 1) {
        // Grey needs one plane only, so the first stands for luminance.
        kernels.grey_line(false, upper.red, pixels, 1, current, next, indices);
      } else if (half) {
        const ColorRows lower{bands.planes[0].rows[row + 1], bands.planes[1].rows[row + 1],
                              bands.planes[2].rows[row + 1]};
        kernels.color_half_line(reduction, upper, lower, pixels, current, next, indices);
      } else {
        kernels.color_line(reduction, upper, pixels, 1, current, next, indices);
      }
    }
    benchmark::DoNotOptimize(indices);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * lines * pixels);
}

// The band's 16 lines two at a time through one variant's pair kernel, or
// four at a time through its quad kernel, as the renderer runs them without
// zoom.
void RunPairKernel(benchmark::State& state, const RenderKernels& kernels, bool half,
                   bool quad = false) {
  BenchStage stage;
  SetUpBand(stage, half ? 2 : 0);
  static uint64_t entries[kColorTableSize];
  BuildEntryColors(stage.map.nearest, stage.settings.palette.entries, entries);
  const ColorReduction reduction{stage.map.nearest, stage.settings.palette.entries, entries,
                                 stage.options.error_limit, false};
  // Separate from the error rows in RunKernel, but likewise kept between calls.
  static ErrorRows errors{};
  // The pair kernels fill the first two lines only, the quad kernels all four.
  uint8_t lines4[4][kErrorRowLength];
  uint8_t* const indices[4] = {lines4[0], lines4[1], lines4[2], lines4[3]};
  uint8_t* const indices0 = indices[0];
  uint8_t* const indices1 = indices[1];
  const BandBuffers& bands = stage.bands;
  const auto row = [&bands](int r) {
    return ColorRows{bands.planes[0].rows[r], bands.planes[1].rows[r], bands.planes[2].rows[r]};
  };
  const int lines = half ? kBandRows / 2 : kBandRows;
  const int pixels = half ? kWidth / 2 : kWidth - 1;
  for (auto _ : state) {
    // Both line counts, 16 and 8, divide by 4, so neither step leaves a remainder or reads past
    // the band.
    for (int line = 0; line < lines; line += quad ? 4 : 2) {
      if (quad) {
        ColorRows upper[4];
        ColorRows lower[4];
        for (int i = 0; i < 4; ++i) {
          upper[i] = row(half ? 2 * (line + i) : line + i);
          // Used at half size only; the full-size quad kernel is not given `lower`.
          lower[i] = row(half ? 2 * (line + i) + 1 : line + i);
        }
        if (half) {
          kernels.color_half_line_quad(reduction, upper, lower, pixels, errors.rows[0],
                                       errors.rows[1], indices);
        } else {
          kernels.color_line_quad(reduction, upper, pixels, errors.rows[0], errors.rows[1],
                                  indices);
        }
      } else if (half) {
        kernels.color_half_line_pair(reduction, row(2 * line), row(2 * line + 1),
                                     row(2 * line + 2), row(2 * line + 3), pixels,
                                     errors.rows[0], errors.rows[1], indices0, indices1);
      } else {
        // The error rows need no swap here: two lines, like four, bring their roles back to where
        // they began.
        kernels.color_line_pair(reduction, row(line), row(line + 1), pixels, errors.rows[0],
                                errors.rows[1], indices0, indices1);
      }
    }
    benchmark::DoNotOptimize(indices0);
    benchmark::DoNotOptimize(indices1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * lines * pixels);
}

// A variant this machine lacks is reported, not run.
const RenderKernels* VariantOrSkip(benchmark::State& state, const char* variant) {
  // The result may be null, so callers test it before use and return without entering the timed
  // loop.
  const RenderKernels* kernels = RenderKernelsNamed(variant);
  if (kernels == nullptr) state.SkipWithError("variant not supported here");
  return kernels;
}

void BM_ColorLinePairKernel(benchmark::State& state, const char* variant) {
  if (const RenderKernels* kernels = VariantOrSkip(state, variant)) {
    RunPairKernel(state, *kernels, false);
  }
}
void BM_ColorHalfLinePairKernel(benchmark::State& state, const char* variant) {
  if (const RenderKernels* kernels = VariantOrSkip(state, variant)) {
    RunPairKernel(state, *kernels, true);
  }
}

void BM_ColorLineQuadKernel(benchmark::State& state, const char* variant) {
  if (const RenderKernels* kernels = VariantOrSkip(state, variant)) {
    RunPairKernel(state, *kernels, false, true);
  }
}
void BM_ColorHalfLineQuadKernel(benchmark::State& state, const char* variant) {
  if (const RenderKernels* kernels = VariantOrSkip(state, variant)) {
    RunPairKernel(state, *kernels, true, true);
  }
}

void BM_ColorLineKernel(benchmark::State& state, const char* variant) {
  if (const RenderKernels* kernels = VariantOrSkip(state, variant)) {
    RunKernel(state, *kernels, 0, false);
  }
}
void BM_ColorHalfLineKernel(benchmark::State& state, const char* variant) {
  if (const RenderKernels* kernels = VariantOrSkip(state, variant)) {
    RunKernel(state, *kernels, 2, true);
  }
}
void BM_GreyLineKernel(benchmark::State& state, const char* variant) {
  RunKernel(state, *RenderKernelsNamed(variant), 1, false);
}

BENCHMARK_CAPTURE(BM_ColorLineKernel, plain, "plain");
BENCHMARK_CAPTURE(BM_ColorLineKernel, fast, "fast");
BENCHMARK_CAPTURE(BM_ColorHalfLineKernel, plain, "plain");
BENCHMARK_CAPTURE(BM_ColorHalfLineKernel, fast, "fast");
// Registered on every machine; where the lookup finds no such variant, the run shows up as an
// error instead of being absent from the list.
BENCHMARK_CAPTURE(BM_ColorLineKernel, sse2, "sse2");
BENCHMARK_CAPTURE(BM_ColorHalfLineKernel, sse2, "sse2");
BENCHMARK_CAPTURE(BM_ColorLinePairKernel, plain, "plain");
BENCHMARK_CAPTURE(BM_ColorLinePairKernel, fast, "fast");
BENCHMARK_CAPTURE(BM_ColorLinePairKernel, sse2, "sse2");
BENCHMARK_CAPTURE(BM_ColorHalfLinePairKernel, plain, "plain");
BENCHMARK_CAPTURE(BM_ColorHalfLinePairKernel, fast, "fast");
BENCHMARK_CAPTURE(BM_ColorHalfLinePairKernel, sse2, "sse2");
BENCHMARK_CAPTURE(BM_ColorLineQuadKernel, plain, "plain");
BENCHMARK_CAPTURE(BM_ColorLineQuadKernel, fast, "fast");
BENCHMARK_CAPTURE(BM_ColorLineQuadKernel, sse2, "sse2");
BENCHMARK_CAPTURE(BM_ColorHalfLineQuadKernel, plain, "plain");
BENCHMARK_CAPTURE(BM_ColorHalfLineQuadKernel, fast, "fast");
BENCHMARK_CAPTURE(BM_ColorHalfLineQuadKernel, sse2, "sse2");
BENCHMARK_CAPTURE(BM_GreyLineKernel, plain, "plain");
BENCHMARK_CAPTURE(BM_GreyLineKernel, fast, "fast");
BENCHMARK(BM_RenderColorBand);
BENCHMARK(BM_RenderColorBandHalf);
BENCHMARK(BM_RenderGreyBand);

}  // namespace
