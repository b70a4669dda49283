// What palette selection works with: the histogram it reads and the
// candidate list it builds, and the settings and picture size it needs.
#pragma once

#include <cstdint>

#include "common/analog_palette.h"
#include "common/color_table.h"
#include "common/viewer_options.h"

inline constexpr int kMaxCandidates = 1024;

struct PaletteCandidate {
  uint16_t code;  // r * 256 + g * 16 + b, 4-bit guns
  int32_t key;    // count (first group) or weight (second group)
};

struct PaletteWork {
  ColorHistogram histogram{};
  PaletteCandidate candidates[kMaxCandidates]{};
};

// The picture whose colours were counted, and the options that steer the
// selection (palette_selection, cutoff_rate, region_selection, axis_weight,
// info_level).
struct SelectionInputs {
  int32_t width;
  int32_t height;
  const ViewerOptions* options;
};
