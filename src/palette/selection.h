// Palette selection: the ColorHistogram into the 16-entry AnalogPalette.
//
// The method: classify the histogram's colours by count against thresholds
// derived from the image's block count; put the most frequent colours in the
// palette as fixed entries and the other significant ones into a candidate
// list (candidate_groups.h). Then fill the free entries greedily: walk the
// list in order and accept a colour only when it lies farther than D from
// every entry so far (PaletteDistance). D starts at 1; after each pass that
// fills the palette D becomes the smallest distance between its entries, and
// the walk is repeated, until D reaches 25,600 or a walk runs out of
// candidates. A walk that runs out keeps what it accepted and fills the rest
// with the candidates farthest from the entries already chosen. Finally the
// entries are ordered by brightness and scaled from 4 to 8 bits per gun.
#pragma once

#include "common/analog_palette.h"
#include "common/fault.h"
#include "palette/palette_distance.h"
#include "palette/palette_work.h"

// Reads work.histogram, the picture size and the options; fills `palette`
// (work.candidates is its working list). Lists at info levels 3 and 4. An
// image with 1024 or more target colours is the fault "too many colours"
// (exit code 0, the text screen left as it is).
Status SelectPalette(PaletteWork& work, const SelectionInputs& inputs, AnalogPalette& palette);
