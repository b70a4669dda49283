// The slot of the decoding kernels, and the entries that forward to it.
#include "decode/kernels.h"

#include "decode/idct.h"

namespace {

// Constant initialisation fills the slot before any dynamic initialiser runs. The order follows
// the fields of DecodeKernels: the four store routines share one type, so swapping two would still
// compile.
constinit DecodeKernels in_force{InverseDct8x8Reference, StoreRgb1x1Reference,
                                 StoreRgb2x1Reference, StoreRgb2x2Reference, StoreGreyReference};

}  // namespace

const DecodeKernels& DecodeKernelsInForce() { return in_force; }

// Copies all five pointers with no lock, so no kernel may run concurrently; none may be null, as
// the entries call them unchecked.
void PutDecodeKernelsInForce(const DecodeKernels& kernels) { in_force = kernels; }

void InverseDct8x8(int16_t* block) { in_force.inverse_dct_8x8(block); }

void StoreRgb1x1(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  in_force.store_rgb_1x1(blocks, bands, x);
}

void StoreRgb2x1(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  in_force.store_rgb_2x1(blocks, bands, x);
}

void StoreRgb2x2(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  in_force.store_rgb_2x2(blocks, bands, x);
}

void StoreGrey(const McuBlocks& blocks, BandBuffers& bands, int32_t x) {
  in_force.store_grey(blocks, bands, x);
}
