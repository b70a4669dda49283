// The means of square blocks of samples, rounded down: one half-size pixel
// from the samples at columns 2k and 2k + 1 of two rows, one quarter-size
// pixel from those at columns 4k to 4k + 3 of four rows.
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

// Pixel k of four rows of samples: the 16 samples summed, then divided by 16
// rounding down, as MeanOf2x2 rounds its four.
constexpr int32_t MeanOf4x4At(const uint8_t* const* rows, int32_t k) {
  int32_t sum = 0;
  for (int32_t r = 0; r < 4; ++r) {
    const uint8_t* samples = rows[r] + 4 * k;
    sum += samples[0] + samples[1] + samples[2] + samples[3];
  }
  return sum >> 4;
}
