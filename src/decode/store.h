// Store routines: McuBlocks into the band buffers. x is the image column of
// the MCU's first pixel.
#pragma once

#include <cstdint>

void StoreRgb1x1(int32_t x);
void StoreRgb2x1(int32_t x);
void StoreRgb2x2(int32_t x);
void StoreRgbResampled(int32_t x);
void StoreGrey(int32_t x);
void StoreGreyResampled(int32_t x);
void StoreBlockMeans(int32_t x);
