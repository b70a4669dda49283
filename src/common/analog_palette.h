// The AnalogPalette: 16 entries of (R, G, B), one byte per gun on the 0 to
// 255 scale, entry 0 first. The FM-R shows 4 bits per gun: a register holds
// the level's high 4 bits, and the 4-bit level n stands for 17 n (0x00, 0x11,
// ... 0xFF) wherever an 8-bit level is made from it.
#pragma once

#include <cstdint>

inline constexpr int kPaletteEntries = 16;

// The 8-bit level of a 4-bit level: n x 17, so 15 is 255.
constexpr uint8_t LevelOf4Bit(int n) { return static_cast<uint8_t>(n * 17); }

// The 4-bit level whose 8-bit level is nearest to `level` (0 to 255).
constexpr uint8_t Nearest4BitLevel(int level) { return static_cast<uint8_t>((level + 8) / 17); }

// The 4-bit level a register keeps of an 8-bit level.
constexpr uint8_t High4Bits(uint8_t level) { return static_cast<uint8_t>(level >> 4); }

struct AnalogPalette {
  uint8_t entries[kPaletteEntries][3];
};

// Entry i (0 to 15) is the grey 17 i, so grey level k is drawn with entry k.
inline void SetGreyRamp(AnalogPalette& palette) {
  for (int i = 0; i < kPaletteEntries; ++i) {
    for (uint8_t& gun : palette.entries[i]) gun = LevelOf4Bit(i);
  }
}

static_assert(LevelOf4Bit(15) == 255 && High4Bits(LevelOf4Bit(9)) == 9);
static_assert(Nearest4BitLevel(LevelOf4Bit(7) + 8) == 7 && Nearest4BitLevel(LevelOf4Bit(7) + 9) == 8);
