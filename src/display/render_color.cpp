// Placeholder until this stage is written.
#include "display/render_color.h"

void RenderColorBand(int32_t) {}
void RenderColorBandHalf(int32_t) {}
