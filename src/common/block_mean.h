// The mean of a 2 x 2 block of samples, rounded down: one half-size pixel
// from the samples at columns 2k and 2k + 1 of two rows.
#pragma once

#include <cstdint>

constexpr int32_t MeanOf2x2(int32_t upper_left, int32_t upper_right, int32_t lower_left,
                            int32_t lower_right) {
  return (upper_left + upper_right + lower_left + lower_right) >> 2;
}

// Pixel k of two rows of samples.
constexpr int32_t MeanOf2x2At(const uint8_t* upper, const uint8_t* lower, int32_t k) {
  return MeanOf2x2(upper[2 * k], upper[2 * k + 1], lower[2 * k], lower[2 * k + 1]);
}
