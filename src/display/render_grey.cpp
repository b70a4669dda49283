// Placeholder until this stage is written.
#include "display/render_grey.h"

void RenderGreyBand(int32_t) {}
void RenderGreyBandHalf(int32_t) {}
void RenderPreviewBand(int32_t) {}
