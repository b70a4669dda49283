// The renderers on one 1120-pixel band of random samples, drawn to the
// emulated screen (the BIOS call every eight pixels included), and their line
// kernels alone, the reference and the vector body for every Highway target,
// on the same band, 1 to 16 lines a call. Items are displayed pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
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
#include "driver/kernel_choice.h"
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

// The band's 16 lines through one body, `in_flight` lines a call, the error
// rows carried from call to call as the renderer carries them.
enum class Shape { kColor, kColorHalf, kGrey };

void RunLines(benchmark::State& state, const RenderKernels& kernels, Shape shape,
              int in_flight) {
  const bool half = shape == Shape::kColorHalf;
  BenchStage stage;
  SetUpBand(stage, shape == Shape::kGrey ? 1 : half ? 2 : 0);
  static uint64_t entries[kColorTableSize];
  BuildEntryColors(stage.map.nearest, stage.settings.palette.entries, entries);
  const ColorReduction reduction{stage.map.nearest, stage.settings.palette.entries, entries,
                                 stage.options.error_limit, false};
  static ErrorRows errors{};
  static uint8_t lines_out[kRenderLinesMax][kErrorRowLength];
  uint8_t* indices[kRenderLinesMax];
  for (int j = 0; j < kRenderLinesMax; ++j) indices[j] = lines_out[j];
  const BandBuffers& bands = stage.bands;
  const auto row = [&bands](int r) {
    return ColorRows{bands.planes[0].rows[r], bands.planes[1].rows[r], bands.planes[2].rows[r]};
  };
  const int lines = half ? kBandRows / 2 : kBandRows;
  const int pixels = half ? kWidth / 2 : kWidth - 1;  // the error rows hold 1120 pixels
  for (auto _ : state) {
    for (int line = 0; line < lines; line += in_flight) {
      const int count = std::min(in_flight, lines - line);
      ColorRows upper[kRenderLinesMax];
      ColorRows lower[kRenderLinesMax];
      const uint8_t* grey[kRenderLinesMax];
      for (int j = 0; j < count; ++j) {
        upper[j] = row(half ? 2 * (line + j) : line + j);
        lower[j] = row(half ? 2 * (line + j) + 1 : line + j);
        grey[j] = upper[j].red;
      }
      if (shape == Shape::kGrey) {
        kernels.grey_lines(false, grey, count, pixels, 1, errors.rows[0], errors.rows[1],
                           indices);
      } else if (half) {
        kernels.color_half_lines(reduction, upper, lower, count, pixels, errors.rows[0],
                                 errors.rows[1], indices);
      } else {
        kernels.color_lines(reduction, upper, count, pixels, 1, errors.rows[0], errors.rows[1],
                            indices);
      }
    }
    benchmark::DoNotOptimize(lines_out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * lines * pixels);
}

// The reference bodies by name.
constexpr RenderKernels kReference{ColorLinesReference, ColorHalfLinesReference,
                                   GreyLinesReference, GreyHalfLinesReference,
                                   PackGroupsReference};

// BM_<shape>Lines/reference/<lines in flight>, and
// BM_<shape>Lines/vector/<Highway target>/<lines in flight> for every target
// this machine runs, with the vector bodies of that target.
const bool registered = [] {
  const struct {
    const char* name;
    Shape shape;
  } shapes[] = {{"BM_ColorLines", Shape::kColor},
                {"BM_ColorHalfLines", Shape::kColorHalf},
                {"BM_GreyLines", Shape::kGrey}};
  for (const auto& s : shapes) {
    for (const int in_flight : {1, 2, 4, 8, 16}) {
      const Shape shape = s.shape;
      benchmark::RegisterBenchmark(
          (std::string(s.name) + "/reference/" + std::to_string(in_flight)).c_str(),
          [shape, in_flight](benchmark::State& state) {
            RunLines(state, kReference, shape, in_flight);
          });
      for (const VectorTargetWord& named : RunnableVectorTargetWords()) {
        const RenderKernels kernels = RenderKernelsOf(KernelChoice{false, named.target});
        benchmark::RegisterBenchmark(
            (std::string(s.name) + "/vector/" + std::string(named.target_name) + "/" +
             std::to_string(in_flight))
                .c_str(),
            [shape, in_flight, kernels](benchmark::State& state) {
              RunLines(state, kernels, shape, in_flight);
            });
      }
    }
  }
  return true;
}();

BENCHMARK(BM_RenderColorBand);
BENCHMARK(BM_RenderColorBandHalf);
BENCHMARK(BM_RenderGreyBand);

}  // namespace
