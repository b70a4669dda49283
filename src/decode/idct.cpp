// Placeholder until this stage is written.
#include "decode/idct.h"

void InverseDct1D(int16_t*, int) {}
void InverseDct8x8(int16_t*) {}
