/*
 * Derives MCU and band dimensions from a frame, clamping each sampling factor first so the
 * stride's divisor is at least 8.
 */
#include "decode/mcu_layout.h"

McuLayout LayoutOfFrame(const Frame& frame) {
  McuLayout layout{};
  layout.max_h = UsableFactor(frame.max_h);
  layout.max_v = UsableFactor(frame.max_v);
  layout.mcu_width = 8 * layout.max_h;
  layout.rows = 8 * layout.max_v;
  const int32_t width = std::max<int32_t>(frame.width, 0);
  // Width 17 with mcu_width 16 gives (17 + 15) / 16 * 16 = 32.
  layout.stride = (width + layout.mcu_width - 1) / layout.mcu_width * layout.mcu_width;
  layout.width = frame.width;
  layout.height = frame.height;
  for (int c = 0; c < 3; ++c) {
    layout.slot_h[c] = UsableFactor(frame.components[c].h);
    layout.slot_v[c] = UsableFactor(frame.components[c].v);
  }
  return layout;
}
