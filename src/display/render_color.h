// Colour rendering by error diffusion: full size with zoom, and half size.
// y0 is the image row of the band's first row.
#pragma once

#include <cstdint>

void RenderColorBand(int32_t y0);
void RenderColorBandHalf(int32_t y0);
