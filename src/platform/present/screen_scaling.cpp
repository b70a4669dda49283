/*
 * Turns the emulated screen's register indices into an RGB picture of another size, and works out
 * where the screen sits in a window. The first ScaleScreenToRgb packs the registers into 0xRRGGBB
 * values and hands over to the second, which cuts both axes into spans and averages the colours
 * inside each rectangle they form. PlaceScreenInWindow is independent of that and does arithmetic
 * on sizes alone.
 */
#include "platform/present/screen_scaling.h"

#include <algorithm>

#include "common/analog_palette.h"

namespace {

// The source span [first, end) of each of `target` positions over `source`.
struct Span {
  int first;
  int end;
};

std::vector<Span> Spans(int source, int target) {
  std::vector<Span> spans(static_cast<std::size_t>(target));
  for (int t = 0; t < target; ++t) {
    // Five source rows on two target rows give [0, 2) and [2, 5), with no gap or overlap. Two on
    // four give first 0, 0, 1, 1, and the minimum length of one repeats each pixel; without it a
    // span could be empty and the mean would divide by zero.
    int first = static_cast<int>(static_cast<int64_t>(t) * source / target);
    int end = static_cast<int>(static_cast<int64_t>(t + 1) * source / target);
    spans[static_cast<std::size_t>(t)] = Span{first, std::max(end, first + 1)};
  }
  return spans;
}

}  // namespace

void ScaleScreenToRgb(const EmulatedScreen& screen, int width, int height,
                      std::vector<uint8_t>* rgb) {
  uint32_t colours[kRegisterCount];
  for (int i = 0; i < kRegisterCount; ++i) {
    colours[i] = (uint32_t{LevelOf4Bit(screen.registers[i][0])} << 16) |
                 (uint32_t{LevelOf4Bit(screen.registers[i][1])} << 8) |
                 uint32_t{LevelOf4Bit(screen.registers[i][2])};
  }
  ScaleScreenToRgb(screen, colours, width, height, rgb);
}

void ScaleScreenToRgb(const EmulatedScreen& screen, const uint32_t (&colours)[kRegisterCount],
                      int width, int height, std::vector<uint8_t>* rgb) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  // Black at full size from the start, which is what the caller gets when the screen has too few
  // pixels.
  rgb->assign(static_cast<std::size_t>(width) * height * 3, 0);
  if (screen.width <= 0 || screen.height <= 0 ||
      screen.pixels.size() < static_cast<std::size_t>(screen.width) * screen.height) {
    return;
  }
  int levels[kRegisterCount][3];
  for (int i = 0; i < kRegisterCount; ++i) {
    for (int gun = 0; gun < 3; ++gun) {
      levels[i][gun] = static_cast<int>((colours[i] >> (16 - 8 * gun)) & 0xFF);
    }
  }
  std::vector<Span> columns = Spans(screen.width, width);
  std::vector<Span> rows = Spans(screen.height, height);
  uint8_t* target = rgb->data();
  for (const Span& row : rows) {
    for (const Span& column : columns) {
      int sum[3] = {0, 0, 0};
      for (int y = row.first; y < row.end; ++y) {
        const uint8_t* line = screen.pixels.data() + static_cast<std::size_t>(y) * screen.width;
        for (int x = column.first; x < column.end; ++x) {
          const int* level = levels[line[x] & 0x0F];
          sum[0] += level[0];
          sum[1] += level[1];
          sum[2] += level[2];
        }
      }
      // Division drops the fraction: levels 0 and 255 over two pixels give 127.
      int count = (row.end - row.first) * (column.end - column.first);
      for (int gun = 0; gun < 3; ++gun) *target++ = static_cast<uint8_t>(sum[gun] / count);
    }
  }
}

WindowPlacement PlaceScreenInWindow(int screen_width, int screen_height, int window_width,
                                    int window_height) {
  WindowPlacement placement{0, 0, std::max(window_width, 1), std::max(window_height, 1), 0};
  if (screen_width <= 0 || screen_height <= 0 || window_width <= 0 || window_height <= 0) {
    return placement;
  }
  // A 1000 x 900 window and a 640 x 400 screen give min(1, 2) = 1, so the picture stays 640 x 400,
  // at x 180 and y 250.
  int factor = std::min(window_width / screen_width, window_height / screen_height);
  if (factor >= 1) {
    placement.factor = factor;
    placement.width = screen_width * factor;
    placement.height = screen_height * factor;
  } else {
    // Smaller than the screen: scaled down, its shape kept.
    int64_t by_width = int64_t{window_width} * screen_height;
    int64_t by_height = int64_t{window_height} * screen_width;
    // Compares the two ratios without fractions: for 640 x 400 in 320 x 300, 128000 <= 192000, so
    // the width decides and the height is 128000 / 640 = 200.
    if (by_width <= by_height) {
      placement.width = window_width;
      placement.height = std::max(1, static_cast<int>(by_width / screen_width));
    } else {
      placement.width = std::max(1, static_cast<int>(by_height / screen_height));
      placement.height = window_height;
    }
  }
  placement.x = (window_width - placement.width) / 2;
  placement.y = (window_height - placement.height) / 2;
  return placement;
}
