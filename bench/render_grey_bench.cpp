// The grey kernels on bands of random samples 1120 pixels wide: the line
// kernels one line after another (the way the renderers ran before lines
// went in groups) and the several-lines kernels, a band of 16 lines (4:2:0
// luminance) and of 8 (a greyscale file), each variant. The error rows run
// on from band to band. Items are pixels.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/screen_size.h"
#include "display/render_grey_lines.h"
#include "display/render_kernels.h"
#include "display/renderer.h"

namespace {

// Compares ways of running the grey kernels over the same random samples: one call per line, one
// call for a group of lines, and a group at half size. Each benchmark builds a GreyBand before its
// timed loop and takes the number of output lines from its argument. The error rows belong to the
// band, so they start at zero in each call and then run on through its iterations.
constexpr int kWidth = 1120;

// Samples, error rows and output for one benchmark. `row` and `line` point into the band's own
// storage, so it must not be copied.
struct GreyBand {
  std::vector<std::vector<uint8_t>> rows;
  std::vector<const uint8_t*> row;
  ErrorRows errors{};
  uint8_t indices[kGreyLinesMax][kErrorRowLength];
  uint8_t* line[kGreyLinesMax];

  // `rows` gets its full count at once and each row its length before data() is taken, so the
  // pointers stay valid.
  explicit GreyBand(int lines, int length) : rows(static_cast<std::size_t>(lines)) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 255);
    for (auto& samples : rows) {
      samples.resize(static_cast<std::size_t>(length));
      for (uint8_t& sample : samples) sample = static_cast<uint8_t>(level(random));
      row.push_back(samples.data());
    }
    for (int j = 0; j < kGreyLinesMax; ++j) line[j] = indices[j];
  }
};

void BM_GreyLineByLine(benchmark::State& state, const char* variant) {
  const RenderKernels& kernels = *RenderKernelsNamed(variant);
  // Must not exceed kGreyLinesMax, the number of output lines a GreyBand holds.
  const int lines = static_cast<int>(state.range(0));
  GreyBand band(lines, kWidth);
  for (auto _ : state) {
    for (int j = 0; j < lines; ++j) {
      // The error rows change roles on each line; with 16 lines the last one fills rows[0], where
      // the next iteration starts.
      kernels.grey_line(false, band.row[j], kWidth, 1, band.errors.rows[j & 1],
                        band.errors.rows[(j & 1) ^ 1], band.indices[j]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * lines * kWidth);
}

void BM_GreyLines(benchmark::State& state, const char* variant, bool source_error) {
  const RenderKernels& kernels = *RenderKernelsNamed(variant);
  const int lines = static_cast<int>(state.range(0));
  GreyBand band(lines, kWidth);
  for (auto _ : state) {
    kernels.grey_lines(source_error, band.row.data(), lines, kWidth, 1, band.errors.rows[0],
                       band.errors.rows[1], band.line);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * lines * kWidth);
}

void BM_GreyHalfLines(benchmark::State& state, const char* variant) {
  const RenderKernels& kernels = *RenderKernelsNamed(variant);
  const int lines = static_cast<int>(state.range(0));
  // Twice the lines and twice the width, as each output pixel covers 2 x 2 samples: 16 lines need
  // 32 rows of 2240.
  GreyBand band(2 * lines, 2 * kWidth);
  std::vector<const uint8_t*> upper;
  std::vector<const uint8_t*> lower;
  for (int j = 0; j < lines; ++j) {
    upper.push_back(band.row[2 * j]);
    lower.push_back(band.row[2 * j + 1]);
  }
  for (auto _ : state) {
    kernels.grey_half_lines(false, upper.data(), lower.data(), lines, kWidth, band.errors.rows[0],
                            band.errors.rows[1], band.line);
    benchmark::ClobberMemory();
  }
  // Counts output pixels, a quarter of the samples read.
  state.SetItemsProcessed(state.iterations() * lines * kWidth);
}

BENCHMARK_CAPTURE(BM_GreyLineByLine, plain, "plain")->Arg(16);
BENCHMARK_CAPTURE(BM_GreyLineByLine, fast, "fast")->Arg(16);
BENCHMARK_CAPTURE(BM_GreyLines, plain, "plain", false)->Arg(16)->Arg(8);
// The smaller groups, down to a single line, show how the cost per pixel depends on group size.
BENCHMARK_CAPTURE(BM_GreyLines, fast, "fast", false)->Arg(16)->Arg(8)->Arg(4)->Arg(1);
BENCHMARK_CAPTURE(BM_GreyLines, fast_source_error, "fast", true)->Arg(16)->Arg(8);
BENCHMARK_CAPTURE(BM_GreyHalfLines, plain, "plain")->Arg(16);
BENCHMARK_CAPTURE(BM_GreyHalfLines, fast, "fast")->Arg(16)->Arg(8);

}  // namespace
