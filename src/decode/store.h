// Store routines: the MCU held in McuBlocks into the band buffers. x is the
// image column of the MCU's first pixel, a multiple of 8 x max_h; the MCU
// lands at columns x onwards of the band's rows. Band row r and band column m
// of the MCU are written to row r of each plane at column x + m, through the
// row tables.
//
// Slot c of McuBlocks is read with the sampling factors of frame component c
// (taken as 1 to 4). Levels: ConvertYccToRgb and SampleToGrey of
// decode/color_convert.h.
#pragma once

#include <cstdint>

// Colour, all three components 1 x 1: 8 rows x 8 columns of planes 0 to 2.
void StoreRgb1x1(int32_t x);
// Colour, first component 2 x 1, the others 1 x 1: 8 rows x 16 columns.
void StoreRgb2x1(int32_t x);
// Colour, first component 2 x 2, the others 1 x 1: 16 rows x 16 columns.
void StoreRgb2x2(int32_t x);
// Colour, any sampling: 8 max_v rows x 8 max_h columns, each component
// upsampled to the largest factors.
void StoreRgbResampled(int32_t x);

// Grey, first component at max_h x max_v: 8 max_v rows x 8 max_h columns of
// plane 0.
void StoreGrey(int32_t x);
// Grey, first component below the largest sampling, upsampled.
void StoreGreyResampled(int32_t x);
// Quick 1/8 preview: max_v rows x max_h columns of plane 0 from column x / 8,
// one level per block from its DC level.
void StoreBlockMeans(int32_t x);
