// The picture's size on the screen by output mode, and the mode -m3 takes:
// the largest of full, half and quarter size that fits the screen.
#pragma once

#include <cstdint>

#include "common/screen_size.h"
#include "display/renderer.h"

// W x H in displayed pixels. Wide integers: a large zoom cannot wrap.
struct DisplayedSize {
  int32_t width;
  int32_t height;
};

// Partial squares count: full size times the zoom (modes 0 and 1), half and
// quarter size rounded up (the zoom plays no part), the preview one pixel a
// block, times the zoom.
DisplayedSize DisplayedSizeOf(int16_t output_mode, const PictureShape& picture, int32_t zoom);

// The mode -m3 takes and the picture's size in it.
struct FittingMode {
  int16_t mode;   // 0, 2 or 4
  bool fits;      // false when not even quarter size fits
  DisplayedSize size;
};

// Mode 0 (with the zoom) when its picture fits the screen in both width and
// height, else mode 2 when it fits, else mode 4.
FittingMode ChooseFittingMode(const PictureShape& picture, int32_t zoom, const ScreenSize& screen);
