// An independent reader of the screen file, for black-box tests: the PNG's
// own header, palette and pixel indices as libpng gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScreenPng {
  bool ok = false;
  int width = 0;
  int height = 0;
  int color_type = -1;
  int bit_depth = 0;
  std::vector<uint8_t> palette;  // 3 bytes per PLTE entry
  std::vector<uint8_t> pixels;   // one index per pixel, row by row

  uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  int palette_entries() const { return static_cast<int>(palette.size() / 3); }
};

ScreenPng ReadScreenPng(const std::string& path);
