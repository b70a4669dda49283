// Drawing packed pixel groups, with the right screen edge kept.
#include "display/pixel_group.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "display/fmr_display.h"

namespace {

using pixel_group_detail::PackEight;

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
                     group.planes);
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
  if (y < 0 || y >= display.screen_height || count <= 0) return;  // nothing of it on the screen
  const int32_t groups = (count + 7) / 8;
  // Groups 0 to groups - 1 start at display_left + 8g. Those wholly on the
  // screen, first to end - 1, are drawn here; groups left of the screen are
  // left out and the one reaching past the right edge goes through
  // DrawPackedGroup.
  const int32_t first = display_left >= 0 ? 0 : (7 - display_left) / 8;
  const int32_t fitting = display.screen_width - 8 - display_left;  // 8g <= fitting
  const int32_t end = fitting < 0 ? 0 : std::min(groups, fitting / 8 + 1);
  const int32_t full_groups = count / 8;  // groups holding eight indices
  if (first >= groups) return;
  // The planes of every group, the partly filled last one with entry 0 for
  // the pixels it does not hold.
  const GroupPacker pack = RenderKernelsInForce().pack_groups;
  uint32_t planes[kErrorRowLength / 8 + 1];
  pack(indices, full_groups, planes);
  if (full_groups < groups) {
    uint8_t last[8] = {};
    std::memcpy(last, indices + 8 * full_groups, static_cast<std::size_t>(count - 8 * full_groups));
    pack(last, 1, planes + full_groups);
  }
  const int32_t full_end = std::min(end, full_groups);
  const int16_t line = static_cast<int16_t>(y);
  int32_t g = first;
  for (; g < full_end && !display.fault; ++g) {
    DrawPixelGroup(display, static_cast<int16_t>(display_left + 8 * g), line, planes[g]);
  }
  if (g >= groups || display.fault) return;
  // The partly filled last group, or the one past the right edge; its
  // neighbour on the left is the group before it.
  PixelGroup group;
  StartGroupLine(group, display, display_left + 8 * g, y);
  group.groups_drawn = g;
  if (g > 0) group.previous = planes[g - 1];
  for (; g < groups; ++g) DrawPackedGroup(group, planes[g]);
}

void DrawIndexLines(Display& display, int32_t display_left, int32_t y, const IndexLines& indices,
                    int32_t count, int32_t length) {
  for (int32_t j = 0; j < count && !display.fault; ++j) {
    DrawIndexLine(display, display_left, y + j, indices.lines[j], length);
  }
}

void PackGroupsReference(const uint8_t* indices, int32_t groups, uint32_t* planes) {
  for (int32_t g = 0; g < groups; ++g) planes[g] = PackEight(indices + 8 * g);
}
