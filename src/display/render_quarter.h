// Quarter size, colour and grey: every displayed pixel the mean of a 4 x 4
// square of samples (a partial square at the right edge is dropped, one at
// the bottom takes the band rows below the picture), reduced by the error
// diffusion of full size. y0 is the image row of the band's first row. BIOS
// faults are left in the display's fault.
#pragma once

#include <cstdint>

#include "decode/band_buffer.h"
#include "display/renderer.h"

void RenderColorBandQuarter(Renderer& renderer, const BandBuffers& bands, int32_t y0);
void RenderGreyBandQuarter(Renderer& renderer, const BandBuffers& bands, int32_t y0);
