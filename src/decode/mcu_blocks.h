// McuBlocks: one decoded MCU. values[slot][block column][block row][64]:
// slot i belongs to scan entry i, and block j * H + k of the component's
// data (block row j, block column k) goes to [i][k][j]. Values are in natural
// row-major order; after decoding they hold 16 x (sample - 128). Blocks
// beyond the component's H x V keep what they held.
#pragma once

#include <cstdint>

inline constexpr int kBlockSize = 64;
inline constexpr int kMcuSlots = 3;
inline constexpr int kBlockGrid = 4;  // blocks per slot in each direction

struct McuBlocks {
  int16_t values[kMcuSlots][kBlockGrid][kBlockGrid][kBlockSize];
};
