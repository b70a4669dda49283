// The path from palette indices to the emulated screen: a line of 1120
// indices through DrawIndexLine (one BIOS call per eight pixels), the plane
// packers alone, and ScrollScreenUp by one band on the 1120 x 750 screen (one
// line copy per line), the BIOS taking the short ways a run takes. Items are
// pixels (packers, lines) or scrolls.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "display/fmr_display.h"
#include "display/pixel_group.h"
#include "display/render_kernels.h"
#include "driver/kernel_choice.h"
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

void PackGroupsOfLine(benchmark::State& state, GroupPacker pack) {
  const std::vector<uint8_t> indices = RandomIndices(kWidth);
  uint32_t planes[kWidth / 8];
  for (auto _ : state) {
    pack(indices.data(), kWidth / 8, planes);
    benchmark::DoNotOptimize(planes);
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}

// BM_PackGroups/reference, and BM_PackGroups/vector/<Highway target> for
// every target this machine runs.
const bool packers_registered = [] {
  benchmark::RegisterBenchmark("BM_PackGroups/reference", [](benchmark::State& state) {
    PackGroupsOfLine(state, PackGroupsReference);
  });
  for (const VectorTargetWord& named : RunnableVectorTargetWords()) {
    const GroupPacker pack = RenderKernelsOf(KernelChoice{false, named.target}).pack_groups;
    benchmark::RegisterBenchmark(
        ("BM_PackGroups/vector/" + std::string(named.target_name)).c_str(),
        [pack](benchmark::State& state) { PackGroupsOfLine(state, pack); });
  }
  return true;
}();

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
