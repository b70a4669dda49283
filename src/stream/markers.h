// The marker walk of one decoding pass.
#pragma once

#include <cstdint>

// One pass over the open file: SOI search, markers, frame and scan, EOI.
void DecodeFile();

// The code of the next marker that the caller has to act on; table,
// application and comment segments on the way are read and passed over.
uint8_t NextMarker();
