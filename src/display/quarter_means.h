// The 4 x 4 means of quarter size: one line of one plane, sample k the mean
// of the square of rows[0] to rows[3] at columns 4k to 4k + 3 (MeanOf4x4At).
// A reference body, the formula one sample at a time, and a vector body
// written once for every x86 instruction set, offered per set to the
// driver's choice; both give the same bytes for every input. The renderers
// call the body in force.
#pragma once

#include <cstdint>
#include <span>

using QuarterMeansBody = void(const uint8_t* const* rows, int32_t pixels, uint8_t* means);
using QuarterMeansKernel = QuarterMeansBody*;

QuarterMeansBody QuarterMeansReference;

struct QuarterMeansOfTarget {
  int64_t target;
  QuarterMeansKernel quarter_means;
};
std::span<const QuarterMeansOfTarget> QuarterMeansVectorBodies();

// The reference until the driver puts its choice in force, once, at start-up
// (driver/kernel_choice.h).
QuarterMeansKernel QuarterMeansInForce();
void PutQuarterMeansInForce(QuarterMeansKernel kernel);
