// The one place that names and chooses every kernel of the viewer: the
// decoding kernels (decode/kernels.h) and the renderers' (display/
// render_kernels.h), chosen once, at start-up, from MIRUKA_KERNELS:
//
//   reference              the reference bodies everywhere (one pixel, one
//                          block at a time), for tests and measurements
//   sse2, sse4, avx2, avx3 the vector bodies, those written for every
//                          instruction set run for that one at the widest
//                          (or the widest below it this processor runs)
//   unset, anything else   the vector bodies at the widest instruction set
//                          this processor runs
//
// Every set gives the same pixels, bytes and messages.
#pragma once

#include <cstdint>

struct KernelChoice {
  bool reference = false;
  int64_t disabled_targets = 0;  // the vector instruction sets not to run (Highway's bits)
};

// The choice a value of MIRUKA_KERNELS names (null: unset).
KernelChoice KernelChoiceNamed(const char* requested);

// Puts the choice in force for every later kernel call.
void PutKernelChoiceInForce(const KernelChoice& choice);

// The choice of MIRUKA_KERNELS put in force at the first call of the
// process; later calls leave it as it is.
void ChooseKernelsAtStartUp();
