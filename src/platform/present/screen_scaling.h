// The emulated screen as 8-bit R, G, B at another size, for a view that
// cannot show it pixel for pixel. Every target pixel is the mean of the
// screen pixels it covers (the rows and columns split as evenly as integers
// allow; a target larger than the screen repeats pixels), so a picture
// dithered to 16 colours keeps its mean colours. Registers count at their
// 8-bit levels (4-bit level x 17).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine/emulated_screen.h"

// *rgb becomes width x height x 3 bytes, row by row; width and height at
// least 1.
void ScaleScreenToRgb(const EmulatedScreen& screen, int width, int height,
                      std::vector<uint8_t>* rgb);
// The same with each register shown as colours[register] (0xRRGGBB).
void ScaleScreenToRgb(const EmulatedScreen& screen, const uint32_t (&colours)[kRegisterCount],
                      int width, int height, std::vector<uint8_t>* rgb);

// Where the screen goes in a window of the given size: scaled by the largest
// whole factor that fits (pixels repeated, its shape kept) and centred, or,
// in a window smaller than the screen, scaled down to fit with its shape
// kept (factor 0).
struct WindowPlacement {
  int x;
  int y;
  int width;
  int height;
  int factor;
};
WindowPlacement PlaceScreenInWindow(int screen_width, int screen_height, int window_width,
                                    int window_height);
