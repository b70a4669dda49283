// The MCU decoders (ITU-T T.81 F.2.2): each decodes the next MCU of the scan
// into decoder.blocks. A fault on the way (in the input or a marker inside
// the data) is recorded in the input's fault and the MCU is finished on zero
// bits without reading the file; the caller checks the input after each MCU.
#pragma once

#include "decode/scan_decoder.h"

// Every block of every scan entry, dequantised and inverse-transformed.
void DecodeMcu(ScanDecoder& decoder);

// Slot 0 only; the other entries' data is read and dropped.
void DecodeMcuLuma(ScanDecoder& decoder);

// One DC level per block (value 0 of each block); no inverse DCT.
void DecodeMcuDc(ScanDecoder& decoder);

using McuDecoder = void (*)(ScanDecoder&);
