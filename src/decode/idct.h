// The 8 x 8 inverse DCT in 16-bit fixed point.
#pragma once

#include <cstdint>

// One 8-point pass over x[0], x[stride], ..., x[7 * stride], in place.
void InverseDct1D(int16_t* x, int stride);

// Rows (top first), then columns (left first), in place.
void InverseDct8x8(int16_t* block);
