// What the frame and scan headers say (ITU-T T.81 B.2.2, B.2.3), as the
// header readers store it for the decoding stages.
#pragma once

#include <cstdint>

inline constexpr int kMaxComponents = 4;
// Sampling factors are 1 to 4 (checked by the frame header reader).
inline constexpr int kMaxSamplingFactor = 4;

struct ComponentSpec {
  int16_t component_id;
  int16_t h;               // horizontal sampling factor, 1 to 4
  int16_t v;               // vertical sampling factor, 1 to 4
  int16_t quant_selector;  // QuantTable number, 0 to 3
};

struct Frame {
  int16_t width;
  int16_t height;
  int16_t component_count;
  int16_t max_h;
  int16_t max_v;
  ComponentSpec components[kMaxComponents];
};

struct ScanComponent {
  int16_t component_id;
  int16_t dc_selector;      // DC HuffmanTable number
  int16_t ac_selector;      // AC HuffmanTable number
  int16_t component_index;  // index in Frame::components
};

struct ScanHeader {
  // Ns as the scan header of this pass gives it (the entries themselves are
  // validated and stored in the first pass only).
  int16_t entry_count;
  // Ns equals the frame's component count and the frame has more than one:
  // an interleaved colour scan. Anything else is single-component.
  bool interleaved;
  ScanComponent entries[kMaxComponents];
};

// Index of the first frame component with this identifier, or -1.
int16_t FindComponent(const Frame& frame, int16_t component_id);
