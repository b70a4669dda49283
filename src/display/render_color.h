// Colour rendering by error diffusion: full size with zoom, and half size.
// y0 is the image row of the band's first row. BIOS faults are left in the
// display's fault.
#pragma once

#include <cstdint>

#include "decode/band_buffer.h"
#include "display/render_kernels.h"
#include "display/renderer.h"

void RenderColorBand(Renderer& renderer, const BandBuffers& bands, int32_t y0);
void RenderColorBandHalf(Renderer& renderer, const BandBuffers& bands, int32_t y0);

// What the colour kernels read for the renderer's map, palette, -e and -s.
ColorReduction ColorReductionOf(const Renderer& renderer);
