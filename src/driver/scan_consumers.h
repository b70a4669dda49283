// What consumes the entropy-coded data of the scan the header walk stopped
// at: the drawing of an interleaved colour scan, the drawing of a greyscale
// scan, or the prescan that chooses a palette.
#pragma once

#include "common/fault.h"
#include "driver/scan_routines.h"
#include "driver/viewer.h"

// An interleaved scan of a colour frame is drawn when the palette is settled
// or no palette is needed; otherwise it is prescanned to choose one. Every
// other scan goes to the single-component drawing, which takes greyscale
// frames only.
Status ConsumeScan(Viewer& viewer);

// Refuses frames of other than three components; a memory shortage ends the
// run before the screen is touched.
Status DrawInterleavedScan(Viewer& viewer);

// Accepts one-component frames only, shown in greys with the grey ramp as
// palette.
Status DrawSingleComponentScan(Viewer& viewer);

// The notices, the band buffers held for the pass (never written: a
// shortage shows before any data is read, as in the drawing pass), the DC
// levels of every MCU into the histogram, then palette selection.
Status PrescanImage(Viewer& viewer);

// SetUpDisplay with the renderer filled for the picture of the band buffers,
// then, from here on, Ctrl-C restores the text screen and ends the run.
Status StartDrawing(Viewer& viewer);

