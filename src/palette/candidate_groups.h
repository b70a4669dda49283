// The fixed entries and the candidate list of palette selection.
//
// Each method of palette_selection sorts the histogram's colours into at most
// three places: the most frequent colours go straight into the palette as
// fixed entries, significant colours into the first candidate group (keyed by
// their count), and the remaining targets into the second group (keyed by a
// colour weight that favours colours far from dark grey, or far from grey at
// all). The list holds the first group, then the second, each sorted by key,
// descending, so the greedy fill meets every first-group colour first.
#pragma once

#include <cstdint>

#include "common/analog_palette.h"
#include "palette/palette_work.h"
#include "palette/selection_thresholds.h"

struct CandidateGroups {
  int16_t fixed_count;  // palette entries 0 .. fixed_count - 1 are written
  int16_t first_count;  // candidates 0 .. first_count - 1: the first group
  int16_t count;        // candidates in use; the second group follows the first
};

// Reads work.histogram with the method of inputs.options->palette_selection
// (1 to 6; any other value is method 5) and the axis_weight of weight A.
// Writes the fixed entries (4-bit guns, bin order, at most 16) into
// `palette` and the groups into work.candidates, sorted.
CandidateGroups BuildCandidateGroups(PaletteWork& work, const SelectionInputs& inputs,
                                     const SelectionThresholds& t, AnalogPalette& palette);
