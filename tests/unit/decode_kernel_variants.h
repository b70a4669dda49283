// Runs a test body once for every kernel variant this machine supports, with
// that variant in force behind InverseDct8x8 and the store entries, so that
// a test of the entries checks every variant and not only the chosen one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "decode/kernels.h"

// body(kernels) per supported variant, traced with its name; stops at the
// first fatal failure. The variant in force before is put back.
template <class Body>
void ForEachKernelVariant(Body body) {
  const DecodeKernels& before = ActiveKernels();
  for (const DecodeKernels& kernels : SupportedKernels()) {
    SCOPED_TRACE(std::string("kernels: ") + kernels.name);
    UseKernels(kernels);
    body(kernels);
    if (::testing::Test::HasFatalFailure()) break;
  }
  UseKernels(before);
}
