// Placeholder until this stage is written.
#include "stream/markers.h"

void DecodeFile() {}
uint8_t NextMarker() { return 0xD9; }
