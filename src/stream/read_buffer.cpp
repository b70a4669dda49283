// Placeholder until this stage is written.
#include "stream/read_buffer.h"

uint8_t RefillBuffer() { return 0; }
uint16_t ReadWord() { return 0; }
uint16_t WordAt(uint16_t) { return 0; }
void ReadSegmentBody(uint16_t) {}
void SkipBytes(uint16_t) {}
void SkipSegment() {}
