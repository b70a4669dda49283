// Frame and scan headers, and the hand-over of the scan to its consumer.
#pragma once

#include <cstdint>

// SOF0 (extended = false) or SOF1 (extended = true), then the scan after it.
void ReadFrameHeader(bool extended);

// The SOS segment and the hand-over to RunInterleavedScan, PrescanImage or
// RunSingleComponentScan.
void ReadScanHeader();

// Index of the first frame component with this identifier, or -1.
int16_t FindComponent(int16_t component_id);
