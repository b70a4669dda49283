// Placeholder until this stage is written.
#include "stream/frame_header.h"

void ReadFrameHeader(bool) {}
void ReadScanHeader() {}
int16_t FindComponent(int16_t) { return -1; }
