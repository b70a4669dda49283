// Grey rendering in 16 levels: full size with zoom, half size, and the quick
// 1/8 preview. y0 is the image row of the band's first row.
#pragma once

#include <cstdint>

void RenderGreyBand(int32_t y0);
void RenderGreyBandHalf(int32_t y0);
void RenderPreviewBand(int32_t y0);
