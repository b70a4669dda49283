// The inverse DCT per block, each kernel variant on its own and the entry
// InverseDct8x8 with the chosen variant: coefficient blocks as decoding
// leaves them (a few low frequencies, or dense), copied into the work block
// before each transform as DecodeBlock fills it. Items are blocks.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "decode/idct.h"
#include "decode/kernels.h"
#include "unit/decode_kernel_variants.h"
#include "decode/mcu_entry.h"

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

// BM_InverseDct/<variant>/<sparse|dense>, and BM_InverseDct/entry/... for
// the variant in force.
const bool registered = [] {
  for (const bool dense : {false, true}) {
    const std::string kind = dense ? "dense" : "sparse";
    for (const NamedDecodeKernels& set : DecodeKernelSets()) {
      const DecodeKernels& kernels = set.kernels;
      benchmark::RegisterBenchmark(("BM_InverseDct/" + std::string(set.name) + "/" + kind).c_str(),
                                   [kernels, dense](benchmark::State& state) {
                                     TransformBlocks(state, kernels.inverse_dct_8x8, dense);
                                   });
    }
    benchmark::RegisterBenchmark(("BM_InverseDct/entry/" + kind).c_str(),
                                 [dense](benchmark::State& state) {
                                   TransformBlocks(state, InverseDct8x8, dense);
                                 });
  }
  return true;
}();

}  // namespace
