// The decoding kernels' two sets by name, the reference bodies first, so
// that a test or a measurement runs each body as it is; the entries
// (InverseDct8x8, the store entries) call the set the product chose.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "decode/idct.h"
#include "decode/kernels.h"
#include "decode/store.h"

struct NamedDecodeKernels {
  const char* name;
  DecodeKernels kernels;
};

inline std::span<const NamedDecodeKernels> DecodeKernelSets() {
  static const NamedDecodeKernels sets[] = {
      {"reference",
       {InverseDct8x8Plain, StoreRgb1x1Plain, StoreRgb2x1Plain, StoreRgb2x2Plain, StoreGreyPlain}},
#if defined(__x86_64__)
      {"vector",
       {InverseDct8x8Sse2, StoreRgb1x1Sse2, StoreRgb2x1Sse2, StoreRgb2x2Sse2, StoreGreySse2}},
#endif
  };
  return sets;
}

// body(kernels) per set, traced with its name; stops at the first fatal
// failure.
template <class Body>
void ForEachKernelVariant(Body body) {
  for (const NamedDecodeKernels& set : DecodeKernelSets()) {
    SCOPED_TRACE(std::string("kernels: ") + set.name);
    body(set.kernels);
    if (::testing::Test::HasFatalFailure()) break;
  }
}
