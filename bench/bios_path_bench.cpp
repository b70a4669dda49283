// The path from palette indices to the emulated screen: a line of 1120
// indices through DrawIndexLine (one BIOS call per eight pixels), the plane
// packers alone, and ScrollScreenUp by one band on the 1120 x 750 screen (one
// line copy per line), the BIOS taking the short ways a run takes. Items are
// pixels (packers, lines) or scrolls.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "display/fmr_display.h"
#include "display/pixel_group.h"
#include "harness.h"
#include "platform/machine/emulated_screen.h"
#include "platform_control.h"

namespace {

constexpr int kWidth = 1120;

std::vector<uint8_t> RandomIndices(std::size_t count) {
  std::mt19937 random(1120);
  std::vector<uint8_t> indices(count);
  for (uint8_t& index : indices) index = static_cast<uint8_t>(random() & 15);
  return indices;
}

// A 1120 x 750 display, initialised, with no screen file to load.
struct BenchDisplay {
  TempDir folder;
  ScopedEnv file{"MIRUKA_SCREEN", folder.File("screen.png")};
  ScopedEnv size{"MIRUKA_SCREEN_SIZE", ""};
  Display display;

  BenchDisplay() {
    ResetPlatform();
    DetectScreenSize(display);
    InitDisplay(display, true);
  }
  ~BenchDisplay() { ResetPlatform(); }
};

void BM_DrawIndexLine(benchmark::State& state) {
  BenchDisplay bench;
  const std::vector<uint8_t> indices = RandomIndices(kWidth);
  int y = 0;
  for (auto _ : state) {
    DrawIndexLine(bench.display, 0, y, indices.data(), kWidth);
    y = (y + 1) % 16;
    if (y == 0) TellScreenChanges();  // as the band loop's poll does
  }
  benchmark::DoNotOptimize(TheScreen().pixels.data());
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_DrawIndexLine);

template <uint32_t (*Pack)(const uint8_t*)>
void BM_PackEight(benchmark::State& state) {
  const std::vector<uint8_t> indices = RandomIndices(kWidth);
  for (auto _ : state) {
    uint32_t sum = 0;
    for (int q = 0; q < kWidth; q += 8) sum += Pack(indices.data() + q);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_PackEight<pixel_group_detail::PackEightPlain>)->Name("BM_PackEight/plain");
BENCHMARK(BM_PackEight<pixel_group_detail::PackEightByMultiply>)->Name("BM_PackEight/multiply");
#if defined(__SSE2__)
BENCHMARK(BM_PackEight<pixel_group_detail::PackEightSse2>)->Name("BM_PackEight/sse2");
#endif

// One band's scroll (16 lines), then the band drawn at the bottom, as a
// tall picture's run does once it reaches the bottom of the screen.
void BM_ScrollAndDrawBand(benchmark::State& state) {
  BenchDisplay bench;
  const std::vector<uint8_t> indices = RandomIndices(kWidth);
  for (auto _ : state) {
    ScrollScreenUp(bench.display, 16);
    for (int y = 750 - 16; y < 750; ++y) DrawIndexLine(bench.display, 0, y, indices.data(), kWidth);
    TellScreenChanges();
  }
  benchmark::DoNotOptimize(TheScreen().pixels.data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrollAndDrawBand);

}  // namespace
