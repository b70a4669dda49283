// The decoding kernels the decoder calls through: the inverse DCT and the
// store routines of the common layouts. Each has a reference body (any
// machine) and a vector body that gives the same bytes for every input.
//
// InverseDct8x8, StoreRgb1x1, StoreRgb2x1, StoreRgb2x2 and StoreGrey are the
// entries the decoder calls; each forwards to the set in force: the
// reference bodies until the driver puts its choice in force, once, at
// start-up (driver/kernel_choice.h).
#pragma once

#include <cstdint>

#include "decode/store.h"

struct DecodeKernels {
  void (*inverse_dct_8x8)(int16_t* block);
  StoreRoutine store_rgb_1x1;
  StoreRoutine store_rgb_2x1;
  StoreRoutine store_rgb_2x2;
  StoreRoutine store_grey;
};

// The set the entries call, and the driver's way to put its choice there.
const DecodeKernels& DecodeKernelsInForce();
void PutDecodeKernelsInForce(const DecodeKernels& kernels);
