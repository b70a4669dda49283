// The EXIF orientation applied to a sequential JPEG stream losslessly, by
// TurboJPEG's transform of the DCT coefficients (tjTransform, libturbojpeg
// loaded when first needed), every APPn and COM segment kept. The blocks that cannot move whole (the partial ones
// at the right or bottom edge, for the orientations that would carry them
// inwards) are dropped, as `jpegtran -trim` drops them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Reorientation {
  bool done = false;
  std::string reason;          // when not done: one English clause
  std::vector<uint8_t> bytes;  // done: the turned or mirrored stream
  int trimmed_columns = 0;     // done: lost at the edges, in the picture shown
  int trimmed_rows = 0;
};

// `orientation` is 2 to 8. The transform holds the stream's coefficients
// twice (CoefficientBytes): the caller bounds that.
Reorientation ApplyOrientation(const std::vector<uint8_t>& jpeg, int orientation);
