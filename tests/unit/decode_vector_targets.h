// Runs a test body once for every Highway target that this build compiled
// and this processor runs, with that target taken by the vector bodies'
// dispatch, so that a comparison of a vector body with its reference checks
// every target and not only the widest.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <hwy/targets.h>

// body() per target, traced with its name; stops at the first fatal
// failure. The dispatch is left to the processor's own targets again.
template <class Body>
void ForEachVectorTarget(Body body) {
  for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
    SCOPED_TRACE(std::string("target: ") + hwy::TargetName(target));
    hwy::SetSupportedTargetsForTest(target);
    body();
    if (::testing::Test::HasFatalFailure()) break;
  }
  hwy::SetSupportedTargetsForTest(0);
}
