// SetUpDisplay: prepares the screen for one picture before its first band.
// It draws nothing; the renderers place every band vertically.
#include "display/setup.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "display/fmr_display.h"
#include "palette/inverse_map.h"
#include "program_state.h"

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
DisplayedSize ComputeDisplayedSize() {
  const int32_t width = program.decoder.width;
  const int32_t height = program.decoder.height;
  const int32_t zoom = program.options.zoom;
  switch (program.options.output_mode) {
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

bool IsGreyMode(int16_t mode) { return mode == kModeMonochrome || mode == kModePreview; }

// -c: 2 always, 1 when the picture leaves part of the screen uncovered,
// 0 never.
bool ShouldClear(const DisplayedSize& size) {
  const int16_t condition = program.options.clear_condition;
  if (condition == kClearAlways) return true;
  if (condition == kClearNever) return false;
  return size.width < program.screen_width || size.height < program.screen_height;
}

// Modes 1 and 8 show the grey ramp 17 i, and keep it in the AnalogPalette so
// that a palette file written at the end holds what was shown.
void LoadPalette() {
  const bool grey = IsGreyMode(program.options.output_mode);
  for (int i = 0; i < 16; ++i) {
    uint8_t* entry = program.analog_palette[i];
    if (grey) {
      const auto level = static_cast<uint8_t>(17 * i);
      entry[0] = level;
      entry[1] = level;
      entry[2] = level;
    }
    SetPaletteEntry(i, entry[0], entry[1], entry[2]);
  }
}

// A picture narrower than the screen is centred (an odd margin pixel goes to
// the right) and ignores -o. A wider one starts at screen column 0 and shows
// the window from left_offset on; a negative offset, or one that would run
// past the picture's right end, shows the right end. The offset stays in
// displayed pixels; an offset beyond what a 16-bit setting holds (only with a
// large zoom) is held at the largest such value.
void PlaceHorizontally(const DisplayedSize& size) {
  const int32_t screen_width = program.screen_width;
  int16_t& offset = program.options.left_offset;
  if (size.width <= screen_width) {
    program.display_left = static_cast<int16_t>((screen_width - size.width) / 2);
    offset = 0;
    return;
  }
  program.display_left = 0;
  const int32_t last_window = size.width - screen_width;
  if (offset < 0 || int32_t{offset} + screen_width >= size.width) {
    offset =
        static_cast<int16_t>(std::min<int32_t>(last_window, std::numeric_limits<int16_t>::max()));
  }
}

}  // namespace

void SetUpDisplay() {
  DetectScreenSize();
  if (!IsGreyMode(program.options.output_mode)) BuildInverseColorMap();
  const DisplayedSize size = ComputeDisplayedSize();
  InitDisplay(ShouldClear(size));
  LoadPalette();
  PlaceHorizontally(size);
}
