// Display set-up and horizontal placement of one picture.
#pragma once

#include "common/run_settings.h"
#include "display/renderer.h"

// Screen size, the mode -m3 takes (written into renderer.output_mode and
// settings.output_mode), screen initialisation with the clear decision of
// -c, the 16 palette entries (in modes 1 and 8 the grey ramp, also written
// back into settings.palette so that a palette file written at the end holds
// what was shown), and the horizontal placement: renderer.display_left, and
// renderer.left_offset normalised (in displayed pixels; quarter size in
// full-size columns). The renderer must carry display, options, output_mode
// and picture. A BIOS fault is left in the display's fault.
void SetUpDisplay(Renderer& renderer, RunSettings& settings);
