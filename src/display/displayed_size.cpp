/*
 * Computes a picture's displayed size per output mode, and picks a mode by running that
 * computation on full, half and quarter size in turn.
 */
#include "display/displayed_size.h"

DisplayedSize DisplayedSizeOf(int16_t output_mode, const PictureShape& picture, int32_t zoom) {
  const int32_t width = picture.width;
  const int32_t height = picture.height;
  switch (output_mode) {
    case kModeHalf:
      return {(width + 1) / 2, (height + 1) / 2};
    case kModeQuarter:
      return {(width + 3) / 4, (height + 3) / 4};
    case kModePreview:
      // Rounds up to blocks before zooming: width 17 gives 24 / 8 = 3 blocks, 6 pixels at zoom 2.
      return {((width + 7) / 8) * zoom, ((height + 7) / 8) * zoom};
    case kModeColor:
    case kModeMonochrome:
    default:
      return {width * zoom, height * zoom};
  }
}

FittingMode ChooseFittingMode(const PictureShape& picture, int32_t zoom, const ScreenSize& screen) {
  FittingMode choice{};
  for (int16_t mode : {kModeColor, kModeHalf, kModeQuarter}) {
    choice.mode = mode;
    choice.size = DisplayedSizeOf(mode, picture, zoom);
    choice.fits = choice.size.width <= screen.width && choice.size.height <= screen.height;
    // Without a fit the loop runs out, leaving quarter size in choice with fits false.
    if (choice.fits) break;
  }
  return choice;
}
