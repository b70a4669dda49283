// The inverse DCT per block: the reference body, the vector body on each
// Highway target this processor runs, and the entry InverseDct8x8 with the
// chosen variant, on coefficient blocks as decoding leaves them (a few low
// frequencies, or dense), copied into the work block before each transform
// as DecodeBlock fills it. Items are blocks.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decode/idct.h"
#include "decode/mcu_entry.h"
#include "driver/kernel_choice.h"

namespace {

using Block = std::array<int16_t, 64>;

std::vector<Block> Coefficients(bool dense) {
  std::mt19937 random(2);
  std::vector<Block> blocks(256);
  for (Block& block : blocks) {
    block.fill(0);
    const int count = dense ? 64 : 1 + static_cast<int>(random() % 10);
    for (int l = 0; l < count; ++l) {
      block[kZigzagOrder[l]] = static_cast<int16_t>(static_cast<int>(random() % 801) - 400);
    }
  }
  return blocks;
}

void TransformBlocks(benchmark::State& state, void (*transform)(int16_t*), bool dense) {
  const std::vector<Block> blocks = Coefficients(dense);
  Block work;
  std::size_t next = 0;
  for (auto _ : state) {
    work = blocks[next++ % blocks.size()];
    transform(work.data());
    benchmark::DoNotOptimize(work);
  }
  state.SetItemsProcessed(state.iterations());
}

// BM_InverseDct/<reference|vector-TARGET|entry>/<sparse|dense>.
const bool registered = [] {
  for (const bool dense : {false, true}) {
    const std::string kind = dense ? "dense" : "sparse";
    struct Body {
      std::string name;
      void (*transform)(int16_t*);
    };
    std::vector<Body> bodies = {{"reference", InverseDct8x8Reference}};
    for (const VectorTargetWord& named : RunnableVectorTargetWords()) {
      bodies.push_back({"vector-" + std::string(named.target_name),
                        DecodeKernelsOf(KernelChoice{false, named.target}).inverse_dct_8x8});
    }
    bodies.push_back({"entry", InverseDct8x8});
    for (const Body& body : bodies) {
      benchmark::RegisterBenchmark(("BM_InverseDct/" + body.name + "/" + kind).c_str(),
                                   [body, dense](benchmark::State& state) {
                                     TransformBlocks(state, body.transform, dense);
                                   });
    }
  }
  return true;
}();

}  // namespace
