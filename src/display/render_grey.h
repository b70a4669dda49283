// Grey rendering in 16 levels: full size with zoom, half size, and the quick
// 1/8 preview. y0 is the image row of the band's first row. BIOS faults are
// left in the display's fault.
#pragma once

#include <cstdint>

#include "decode/band_buffer.h"
#include "display/renderer.h"

void RenderGreyBand(Renderer& renderer, const BandBuffers& bands, int32_t y0);
void RenderGreyBandHalf(Renderer& renderer, const BandBuffers& bands, int32_t y0);
void RenderPreviewBand(Renderer& renderer, const BandBuffers& bands, int32_t y0);

using BandRenderer = void (*)(Renderer& renderer, const BandBuffers& bands, int32_t y0);
