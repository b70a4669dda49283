// The one place that names and chooses every kernel of the viewer: the
// decoding kernels (decode/kernels.h), the renderers' (display/
// render_kernels.h, display/quarter_means.h) and the screen file's row
// kernels (platform/machine/screen_file.h), chosen once, at start-up, from
// MIRUKA_KERNELS:
//
//   reference              the reference bodies everywhere (one pixel, one
//                          block at a time), for tests and measurements
//   sse2, sse4, avx2, avx3 the vector bodies, those written for every
//                          instruction set run for that one at the widest
//                          (or the widest below it this processor runs)
//   unset, anything else   the vector bodies at the widest instruction set
//                          this processor runs
//
// A processor that runs none of these sets (or one that is not x86) runs
// the reference bodies of the kernels written for every instruction set.
// Every set gives the same pixels, bytes and messages.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "decode/kernels.h"
#include "display/quarter_means.h"
#include "display/render_kernels.h"
#include "platform/machine/screen_file.h"

struct KernelChoice {
  bool reference = false;
  // The instruction set of the kernels written for every one (Highway's
  // target bit); 0: none, their reference bodies.
  int64_t target = 0;
};

// The word of each instruction set and its Highway target (and Highway's
// name of it), widest first.
struct VectorTargetWord {
  std::string_view word;
  int64_t target;
  std::string_view target_name;
};
std::span<const VectorTargetWord> VectorTargetWords();

// The targets every vector table of this build has a row for and this
// processor runs (Highway's bits).
int64_t RunnableVectorTargets();
// Their words, widest first.
std::vector<VectorTargetWord> RunnableVectorTargetWords();

// The choice a value of MIRUKA_KERNELS names (null: unset) where the
// `runnable` targets run; the second form for this processor.
KernelChoice KernelChoiceFor(const char* requested, int64_t runnable);
KernelChoice KernelChoiceNamed(const char* requested);

// The kernel sets of a choice.
DecodeKernels DecodeKernelsOf(const KernelChoice& choice);
RenderKernels RenderKernelsOf(const KernelChoice& choice);
QuarterMeansKernel QuarterMeansOf(const KernelChoice& choice);
ScreenRowsKernels ScreenRowsKernelsOf(const KernelChoice& choice);

// Puts the choice in force for every later kernel call.
void PutKernelChoiceInForce(const KernelChoice& choice);

// The choice of MIRUKA_KERNELS put in force at the first call of the
// process; later calls leave it as it is.
void ChooseKernelsAtStartUp();
