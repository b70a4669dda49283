/*
 * Averages 4 x 4 squares one sample at a time and holds the replaceable kernel pointer.
 */
#include "display/quarter_means.h"

#include "common/block_mean.h"

namespace {

// Constant-initialised, so even static constructors elsewhere find a callable body.
constinit QuarterMeansKernel in_force = QuarterMeansReference;

}  // namespace

void QuarterMeansReference(const uint8_t* const* rows, int32_t pixels, uint8_t* means) {
  for (int32_t k = 0; k < pixels; ++k) means[k] = static_cast<uint8_t>(MeanOf4x4At(rows, k));
}

QuarterMeansKernel QuarterMeansInForce() { return in_force; }

void PutQuarterMeansInForce(QuarterMeansKernel kernel) { in_force = kernel; }
