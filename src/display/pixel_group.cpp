// Drawing packed pixel groups, with the right screen edge kept.
#include "display/pixel_group.h"

#include <bit>
#include <cstring>

#include "display/fmr_display.h"

namespace {

static_assert(std::endian::native == std::endian::little, "PackEight reads pixel i from byte i");

// Bit k of each of eight indices (pixel i in byte i) gathered into one byte,
// pixel 0 in bit 7: the multiplier moves bit 8i to bit 63 - i, and no two of
// its partial products land on the same bit.
inline uint32_t GatherPlane(uint64_t eight, int k) {
  return static_cast<uint32_t>((((eight >> k) & 0x0101010101010101u) * 0x8040201008040201u) >> 56);
}

// The plane bytes of eight indices, first pixel in bit 7.
inline uint32_t PackEight(const uint8_t* indices) {
  uint64_t eight;
  std::memcpy(&eight, indices, 8);  // pixel i in byte i on a little-endian machine
  return GatherPlane(eight, 0) | (GatherPlane(eight, 1) << 8) | (GatherPlane(eight, 2) << 16) |
         (GatherPlane(eight, 3) << 24);
}

uint8_t PlaneByte(uint32_t planes, int k) { return static_cast<uint8_t>(planes >> (8 * k)); }

// A group that would reach past the right edge (the unfilled pixels of a
// line's last group beside a narrow margin) is drawn `overhang` columns
// further left, ending at the last screen column: its first pixels are the
// last ones of the group drawn before it, drawn again with the same entries.
void DrawGroupAtRightEdge(const PixelGroup& group, int32_t overhang) {
  const int32_t x = group.display->screen_width - 8;
  if (group.groups_drawn == 0 || x < 0) return;  // no neighbour to slide over
  uint8_t bytes[4];
  for (int k = 0; k < 4; ++k) {
    const uint32_t pair =
        (uint32_t{PlaneByte(group.previous, k)} << 8) | PlaneByte(group.planes, k);
    bytes[k] = static_cast<uint8_t>(pair >> overhang);
  }
  DrawPixelGroup(*group.display, static_cast<int16_t>(x), static_cast<int16_t>(group.y), bytes[0],
                 bytes[1], bytes[2], bytes[3]);
}

}  // namespace

void StartGroupLine(PixelGroup& group, Display& display, int32_t display_left, int32_t y) {
  group = PixelGroup{};
  group.display = &display;
  group.x = display_left;
  group.y = y;
}

void DrawHeldGroup(PixelGroup& group) {
  DrawPackedGroup(group, group.planes << (8 - group.held));  // the first pixel to bit 7
}

void DrawPackedGroup(PixelGroup& group, uint32_t planes) {
  group.planes = planes;
  const Display& display = *group.display;
  const int32_t overhang = group.x + 8 - display.screen_width;
  const bool line_on_screen = group.y >= 0 && group.y < display.screen_height;
  if (line_on_screen && group.x >= 0) {
    if (overhang <= 0) {
      DrawPixelGroup(*group.display, static_cast<int16_t>(group.x), static_cast<int16_t>(group.y),
                     PlaneByte(group.planes, 0), PlaneByte(group.planes, 1),
                     PlaneByte(group.planes, 2), PlaneByte(group.planes, 3));
    } else if (overhang < 8) {
      DrawGroupAtRightEdge(group, overhang);
    }
  }
  group.previous = group.planes;
  group.planes = 0;
  group.held = 0;
  ++group.groups_drawn;
  group.x += 8;
}

void DrawIndexLine(Display& display, int32_t display_left, int32_t y, const uint8_t* indices,
                   int32_t count) {
  PixelGroup group;
  StartGroupLine(group, display, display_left, y);
  int32_t q = 0;
  for (; q + 8 <= count; q += 8) DrawPackedGroup(group, PackEight(indices + q));
  if (q < count) {
    uint8_t last[8] = {};  // the pixels not held take entry 0
    std::memcpy(last, indices + q, static_cast<std::size_t>(count - q));
    DrawPackedGroup(group, PackEight(last));
  }
}
