// Packing palette indices into the bit planes of DrawPixelGroup, eight pixels
// per call. Bit k of a pixel's index goes to plane k; the first pixel of a
// group is bit 7 of every plane byte.
//
// The four plane bytes are kept in one word, byte k for plane k. Each pixel
// shifts the word left by one and drops its index bits in at bit 0 of each
// byte, so after eight pixels the first one sits at bit 7; eight shifts never
// carry a bit from one byte into the next.
#pragma once

#include <array>
#include <cstdint>

#include "display/fmr_display.h"
#include "display/render_kernels.h"

struct PixelGroup {
  Display* display;
  uint32_t planes;    // byte k: plane k of the pixels held, newest in bit 0
  uint32_t previous;  // planes of the group drawn last on this line
  int32_t held;       // pixels in the group, 0 to 7
  int32_t groups_drawn;
  int32_t x;  // screen column of the group's first pixel
  int32_t y;  // screen line
};

namespace pixel_group_detail {

// Bit k of an index, moved to bit 0 of byte k.
constexpr std::array<uint32_t, 16> MakePlaneBits() {
  std::array<uint32_t, 16> bits{};
  for (uint32_t index = 0; index < 16; ++index) {
    for (uint32_t k = 0; k < 4; ++k) bits[index] |= ((index >> k) & 1u) << (8 * k);
  }
  return bits;
}

inline constexpr std::array<uint32_t, 16> kPlaneBits = MakePlaneBits();
static_assert(kPlaneBits[15] == 0x01010101u && kPlaneBits[6] == 0x00010100u);

// The plane bytes of eight indices (pixel i at indices[i]; the bits above
// bit 3 of each play no part), byte k of the result plane k with the first
// pixel in bit 7: one pixel at a time, as AddPixel packs them.
inline uint32_t PackEight(const uint8_t* indices) {
  uint32_t planes = 0;
  for (int i = 0; i < 8; ++i) planes = (planes << 1) | kPlaneBits[indices[i] & 15u];
  return planes;
}

}  // namespace pixel_group_detail

// Draws `planes`, the group's pixels with the first one in bit 7 of every
// plane byte, as the group at group.x, and starts the next one eight columns
// on. Nothing outside the screen is drawn.
void DrawPackedGroup(PixelGroup& group, uint32_t planes);

// Draws the group as it stands (pixels not held take entry 0) and starts the
// next one eight columns on. Nothing outside the screen is drawn.
void DrawHeldGroup(PixelGroup& group);

// A new line at screen line y of `display`, starting at display_left.
void StartGroupLine(PixelGroup& group, Display& display, int32_t display_left, int32_t y);

inline void AddPixel(PixelGroup& group, uint32_t index) {
  group.planes = (group.planes << 1) | pixel_group_detail::kPlaneBits[index & 15u];
  if (++group.held == 8) DrawHeldGroup(group);
}

// End of line: a partly filled group is drawn with what it holds.
inline void FinishGroupLine(PixelGroup& group) {
  if (group.held > 0) DrawHeldGroup(group);
}

// A whole line of palette indices (0 to 15), `count` of them, drawn at screen
// line y from display_left on: the same BIOS calls as StartGroupLine, AddPixel
// for each index and FinishGroupLine, the groups packed by the packer in
// force.
void DrawIndexLine(Display& display, int32_t display_left, int32_t y, const uint8_t* indices,
                   int32_t count);

// The lines of indices one call of a line kernel leaves.
struct IndexLines {
  uint8_t lines[kRenderLinesMax][kErrorRowLength];
  uint8_t* line[kRenderLinesMax];
  IndexLines() {
    for (int32_t j = 0; j < kRenderLinesMax; ++j) line[j] = lines[j];
  }
};

// Lines 0 to count - 1 of `indices` drawn from screen line y down, in order,
// until a BIOS fault: the lines after the failed one are not drawn.
void DrawIndexLines(Display& display, int32_t display_left, int32_t y, const IndexLines& indices,
                    int32_t count, int32_t length);
