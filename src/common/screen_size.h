// The two screens of the FM-R: the large one of 1120 x 750 pixels, and the
// 640 x 400 one a display reports as its mode.
#pragma once

#include <cstdint>

struct ScreenSize {
  int16_t width;
  int16_t height;
};

inline constexpr ScreenSize kLargeScreen{1120, 750};
inline constexpr ScreenSize kSmallScreen{640, 400};

// The widest screen's columns, plus one: an error row entry per column and
// one past the end.
inline constexpr int kErrorRowLength = kLargeScreen.width + 1;
