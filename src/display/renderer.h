// The renderers' record: what reducing a band to the 16 colours or greys and
// drawing it reads and keeps from band to band. Filled by SetUpDisplay
// (placement) and the driver (the map, the palette, the options), then owned
// by the band loop for the whole scan.
#pragma once

#include <cstdint>

#include "common/analog_palette.h"
#include "common/color_table.h"
#include "common/screen_size.h"
#include "common/viewer_options.h"
#include "display/fmr_display.h"

// Eight times the error carried to one pixel, per gun. The grey renderers use
// `r` alone.
struct ErrorEntry {
  int16_t r;
  int16_t g;
  int16_t b;
};

// The two ErrorRows (error_rows.h): which one is the current row alternates
// at every output line, all through the picture.
struct ErrorRows {
  ErrorEntry rows[2][kErrorRowLength];
  int16_t current;
};

// The picture as the display stage needs it: the frame's size. The rows of a
// band come with the band (BandBuffers::layout).
struct PictureShape {
  int32_t width;
  int32_t height;
};

struct Renderer {
  Display* display = nullptr;
  const ViewerOptions* options = nullptr;  // -z, -e, -s, -c, -o
  const AnalogPalette* palette = nullptr;
  const InverseColorMap* map = nullptr;  // the colour modes
  int16_t output_mode = 0;               // the mode in force
  PictureShape picture{};
  int16_t display_left = 0;  // screen column of the first displayed pixel
  int32_t left_offset = 0;   // -o normalised by SetUpDisplay, in displayed pixels
                             // (quarter size: full-size columns)
  ErrorRows errors{};
};
