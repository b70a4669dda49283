// Runs a test body once for every vector target that this build compiled
// and this processor runs, with that target's kernels in force as the
// product's choice puts them (the same per-target tables), so that a
// comparison of a vector body with its reference checks every target and
// not only the widest.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver/kernel_choice.h"

// body() per target, traced with its word; stops at the first fatal
// failure. The choice of MIRUKA_KERNELS is put back in force afterwards.
template <class Body>
void ForEachVectorTarget(Body body) {
  for (const VectorTargetWord& named : RunnableVectorTargetWords()) {
    SCOPED_TRACE("target: " + std::string(named.word));
    PutKernelChoiceInForce(KernelChoice{false, named.target});
    body();
    if (::testing::Test::HasFatalFailure()) break;
  }
  PutKernelChoiceInForce(KernelChoiceNamed(std::getenv("MIRUKA_KERNELS")));
}
