// SetUpDisplay: prepares the screen for one picture before its first band.
// It draws nothing; the renderers place every band vertically.
#include "display/setup.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/analog_palette.h"
#include "common/viewer_options.h"
#include "display/displayed_size.h"
#include "display/fmr_display.h"

namespace {

constexpr int16_t kClearNever = 0;
constexpr int16_t kClearAlways = 2;

DisplayedSize ComputeDisplayedSize(const Renderer& renderer) {
  return DisplayedSizeOf(renderer.output_mode, renderer.picture, renderer.options->zoom);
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

// Quarter size counts -o in full-size columns: the window of the
// 4 x screen_width columns shown starts at that column, and a negative
// offset, or one that would run past the picture's right end, shows the
// right end.
int32_t QuarterWindowStart(const Renderer& renderer, int32_t offset) {
  const int32_t last_window = renderer.picture.width - 4 * int32_t{renderer.display->screen_width};
  if (offset < 0 || offset >= last_window) return last_window;
  return offset;
}

// A picture narrower than the screen is centred (an odd margin pixel goes to
// the right) and ignores -o. A wider one starts at screen column 0 and shows
// the window from left_offset on; a negative offset, or one that would run
// past the picture's right end, shows the right end. The offset stays in
// displayed pixels (quarter size: full-size columns); an offset beyond what a
// 16-bit setting holds (only with a large zoom) is held at the largest such
// value.
void PlaceHorizontally(Renderer& renderer, const DisplayedSize& size) {
  const int32_t screen_width = renderer.display->screen_width;
  int32_t& offset = renderer.left_offset;
  offset = renderer.options->left_offset;
  if (size.width <= screen_width) {
    renderer.display_left = static_cast<int16_t>((screen_width - size.width) / 2);
    offset = 0;
    return;
  }
  renderer.display_left = 0;
  if (renderer.output_mode == kModeQuarter) {
    offset = QuarterWindowStart(renderer, offset);
    return;
  }
  const int32_t last_window = size.width - screen_width;
  if (offset < 0 || offset + screen_width >= size.width) {
    offset = std::min<int32_t>(last_window, std::numeric_limits<int16_t>::max());
  }
}

// -m3: the largest of modes 0, 2 and 4 whose picture fits the screen, for
// the renderer and for the routines the driver picks after set-up.
void TakeFittingMode(Renderer& renderer, RunSettings& settings) {
  if (renderer.output_mode != kModeFit) return;
  const Display& display = *renderer.display;
  renderer.output_mode = ChooseFittingMode(renderer.picture, renderer.options->zoom,
                                           {display.screen_width, display.screen_height})
                             .mode;
  settings.output_mode = renderer.output_mode;
}

}  // namespace

void SetUpDisplay(Renderer& renderer, RunSettings& settings) {
  Display& display = *renderer.display;
  DetectScreenSize(display);
  TakeFittingMode(renderer, settings);
  const DisplayedSize size = ComputeDisplayedSize(renderer);
  InitDisplay(display, ShouldClear(renderer, size));
  LoadPalette(display, renderer.output_mode, settings.palette);
  if (display.fault) return;
  PlaceHorizontally(renderer, size);
}
