// Store routines: the MCU held in McuBlocks into the band buffers. x is the
// image column of the MCU's first pixel, a multiple of 8 x max_h; the MCU
// lands at columns x onwards of the band's rows. Band row r and band column m
// of the MCU are written to row r of each plane at column x + m, through the
// row tables.
//
// Slot c of McuBlocks is read with the sampling factors of frame component c
// (bands.layout.slot_h / slot_v). Levels: ConvertYccToRgb and SampleToGrey
// of decode/color_convert.h.
#pragma once

#include <cstdint>
#include <span>

#include "decode/band_buffer.h"
#include "decode/mcu_blocks.h"

using StoreRoutine = void (*)(const McuBlocks& blocks, BandBuffers& bands, int32_t x);

// Colour, all three components 1 x 1: 8 rows x 8 columns of planes 0 to 2.
void StoreRgb1x1(const McuBlocks& blocks, BandBuffers& bands, int32_t x);
// Colour, first component 2 x 1, the others 1 x 1: 8 rows x 16 columns.
void StoreRgb2x1(const McuBlocks& blocks, BandBuffers& bands, int32_t x);
// Colour, first component 2 x 2, the others 1 x 1: 16 rows x 16 columns.
void StoreRgb2x2(const McuBlocks& blocks, BandBuffers& bands, int32_t x);
// Colour, any sampling: 8 max_v rows x 8 max_h columns, each component
// upsampled to the largest factors.
void StoreRgbResampled(const McuBlocks& blocks, BandBuffers& bands, int32_t x);

// Grey, first component at max_h x max_v: 8 max_v rows x 8 max_h columns of
// plane 0.
void StoreGrey(const McuBlocks& blocks, BandBuffers& bands, int32_t x);
// Grey, first component below the largest sampling, upsampled.
void StoreGreyResampled(const McuBlocks& blocks, BandBuffers& bands, int32_t x);
// Quick 1/8 preview: max_v rows x max_h columns of plane 0 from column x / 8,
// one level per block from its DC level.
void StoreBlockMeans(const McuBlocks& blocks, BandBuffers& bands, int32_t x);

// StoreRgb1x1, StoreRgb2x1, StoreRgb2x2 and StoreGrey forward to the variant
// in force (decode/kernels.h). The two bodies of each write the same bytes
// for every input. Reference: one pixel at a time through
// decode/color_convert.h, the fallback and the tests' oracle. Vector: eight
// or sixteen pixels at a time, written once with Google Highway and compiled
// for each x86 instruction set (store_vector.cpp): one row per set this
// build compiled, named by Highway's target bit, widest first.
void StoreRgb1x1Reference(const McuBlocks& blocks, BandBuffers& bands, int32_t x);
void StoreRgb2x1Reference(const McuBlocks& blocks, BandBuffers& bands, int32_t x);
void StoreRgb2x2Reference(const McuBlocks& blocks, BandBuffers& bands, int32_t x);
void StoreGreyReference(const McuBlocks& blocks, BandBuffers& bands, int32_t x);
struct StoresOfTarget {
  int64_t target;
  StoreRoutine rgb_1x1;
  StoreRoutine rgb_2x1;
  StoreRoutine rgb_2x2;
  StoreRoutine grey;
};
std::span<const StoresOfTarget> StoreVectorBodies();

// The colour store routine for the scan's sampling: a fast path for chroma
// at 1 x 1 beside luma at 1 x 1, 2 x 1 or 2 x 2 when scan entry 0 fills the
// MCU; StoreRgbResampled for everything else. `entry_factors` are the
// factors of the frame components that scan entries 0 to 2 name.
struct EntryFactors {
  int16_t h[3];
  int16_t v[3];
};
StoreRoutine ChooseColorStore(const EntryFactors& entry_factors, const McuLayout& layout);
// StoreGrey when scan entry 0 fills the MCU, else StoreGreyResampled.
StoreRoutine ChooseGreyStore(const EntryFactors& entry_factors, const McuLayout& layout);
// The factors of the components scan entries 0 to 2 name.
EntryFactors FactorsOfScanEntries(const Frame& frame, const ScanHeader& scan);
