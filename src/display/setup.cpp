// SetUpDisplay: prepares the screen for one picture before its first band.
// It draws nothing; the renderers place every band vertically.
#include "display/setup.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/analog_palette.h"
#include "common/viewer_options.h"
#include "display/fmr_display.h"

namespace {

// The picture's size on the screen, in displayed pixels. Wide integers: a
// large zoom cannot wrap.
struct DisplayedSize {
  int32_t width;
  int32_t height;
};

constexpr int16_t kClearNever = 0;
constexpr int16_t kClearAlways = 2;

// W x H by output mode; in mode 2 the zoom plays no part.
DisplayedSize ComputeDisplayedSize(const Renderer& renderer) {
  const int32_t width = renderer.picture.width;
  const int32_t height = renderer.picture.height;
  const int32_t zoom = renderer.options->zoom;
  switch (renderer.output_mode) {
    case kModeHalf:
      return {(width + 1) / 2, (height + 1) / 2};
    case kModePreview:
      return {((width + 7) / 8) * zoom, ((height + 7) / 8) * zoom};
    case kModeColor:
    case kModeMonochrome:
    default:
      return {width * zoom, height * zoom};
  }
}

// -c: 2 always, 1 when the picture leaves part of the screen uncovered,
// 0 never.
bool ShouldClear(const Renderer& renderer, const DisplayedSize& size) {
  const int16_t condition = renderer.options->clear_condition;
  if (condition == kClearAlways) return true;
  if (condition == kClearNever) return false;
  const Display& display = *renderer.display;
  return size.width < display.screen_width || size.height < display.screen_height;
}

// Modes 1 and 8 show the grey ramp, and keep it in the AnalogPalette so that
// a palette file written at the end holds what was shown. Stops at a fault.
void LoadPalette(Display& display, int16_t output_mode, AnalogPalette& palette) {
  if (IsGreyMode(output_mode)) SetGreyRamp(palette);
  for (int i = 0; i < kPaletteEntries && !display.fault; ++i) {
    const uint8_t* entry = palette.entries[i];
    SetPaletteEntry(display, i, entry[0], entry[1], entry[2]);
  }
}

// A picture narrower than the screen is centred (an odd margin pixel goes to
// the right) and ignores -o. A wider one starts at screen column 0 and shows
// the window from left_offset on; a negative offset, or one that would run
// past the picture's right end, shows the right end. The offset stays in
// displayed pixels; an offset beyond what a 16-bit setting holds (only with a
// large zoom) is held at the largest such value.
void PlaceHorizontally(Renderer& renderer, const DisplayedSize& size) {
  const int32_t screen_width = renderer.display->screen_width;
  int16_t& offset = renderer.left_offset;
  offset = renderer.options->left_offset;
  if (size.width <= screen_width) {
    renderer.display_left = static_cast<int16_t>((screen_width - size.width) / 2);
    offset = 0;
    return;
  }
  renderer.display_left = 0;
  const int32_t last_window = size.width - screen_width;
  if (offset < 0 || int32_t{offset} + screen_width >= size.width) {
    offset =
        static_cast<int16_t>(std::min<int32_t>(last_window, std::numeric_limits<int16_t>::max()));
  }
}

}  // namespace

void SetUpDisplay(Renderer& renderer, RunSettings& settings) {
  Display& display = *renderer.display;
  DetectScreenSize(display);
  const DisplayedSize size = ComputeDisplayedSize(renderer);
  InitDisplay(display, ShouldClear(renderer, size));
  LoadPalette(display, renderer.output_mode, settings.palette);
  if (display.fault) return;
  PlaceHorizontally(renderer, size);
}
