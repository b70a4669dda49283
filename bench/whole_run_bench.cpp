// Whole runs of the viewer, in-process, on a tall 1120 x 6000 4:2:0 file:
// mode 0 with a palette file, modes 2 and 8, and the default two-pass run
// with its prescan.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cjpeg.h"
#include "harness.h"

namespace {

// dir is declared before jpeg because members initialise in declaration order and jpeg's path
// comes from dir.
struct TallFile {
  TempDir dir;
  std::string jpeg;
  TallFile() : jpeg(dir.File("tall.420.jpg")) {
    WriteFileBytes(jpeg, Cjpeg(SyntheticPhoto(1120, 6000, 3, 5), {"-quality", "85", "-sample", "2x2"}));
    std::string levels;
    // 48 bytes make 16 entries of three guns, each a level from 0 to 15: i = 3 gives 21 % 16 = 5.
    for (int i = 0; i < 48; ++i) levels += static_cast<char>((i * 7) % 16);
    WriteFileBytes(dir.File("tall.420.rgb"), levels);
  }
};

// Built on the first call and then shared by the benchmarks, so the encoding cost is paid once and
// before any timed loop.
const TallFile& Tall() {
  static TallFile file;
  return file;
}

// Takes options by value because it appends to them. Both environment settings must outlive the
// loop, since the viewer runs inside this process.
void WholeRun(benchmark::State& state, std::vector<std::string> options) {
  const TallFile& file = Tall();
  ScopedEnv screen("MIRUKA_SCREEN", file.dir.File("screen.png"));
  ScopedEnv display("MIRUKA_DISPLAY", "none");
  options.push_back("-i0");
  options.push_back(file.jpeg);
  for (auto _ : state) {
    ViewerRun run = RunViewerInProcess(options);
    if (run.exit_code != 0) state.SkipWithError("the run failed");
  }
  // Counts source pixels, 6,720,000 a run, whatever size the mode draws, so the rates of the modes
  // compare directly.
  state.SetItemsProcessed(state.iterations() * 1120 * 6000);
}

void BM_WholeRunColorWithPaletteFile(benchmark::State& s) { WholeRun(s, {"-m0", "-p0"}); }
void BM_WholeRunHalfSizeWithPaletteFile(benchmark::State& s) { WholeRun(s, {"-m2", "-p0"}); }
void BM_WholeRunPreview(benchmark::State& s) { WholeRun(s, {"-m8"}); }
void BM_WholeRunTwoPassPrescan(benchmark::State& s) { WholeRun(s, {}); }

BENCHMARK(BM_WholeRunColorWithPaletteFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRunHalfSizeWithPaletteFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRunPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRunTwoPassPrescan)->Unit(benchmark::kMillisecond);

}  // namespace
