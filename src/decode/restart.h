// Restart markers inside a scan (ITU-T T.81 F.2.2.5 and B.2.1): every
// restart interval of MCUs the bit reader is emptied, the fill bits of the
// last byte dropped, and the next RSTn taken.
//
// Contract: restarts are met only here, before the first bit of an MCU is
// read; the entropy decoder never takes a marker. A restart clears
// `bits.count` and the DC predictors of all the frame's components.
#pragma once

#include <cstdint>

#include "decode/scan_decoder.h"

// Consumes a restart marker and resets the bit reader and the predictors. A
// marker other than RST0..RST7 is recorded as the input's fault
// (kUnexpectedRestart); "RST%d: " is listed when the decoder lists restarts
// and the input has no fault.
void ProcessRestart(ScanDecoder& decoder);

// Run by every MCU decoder before any bit of the MCU is read: counts the MCU
// down and takes the restart marker that is due before it.
inline void RestartCheck(ScanDecoder& decoder) {
  if (decoder.tables->restart_interval == 0) return;
  decoder.restart_countdown = static_cast<uint16_t>(decoder.restart_countdown - 1);
  if (decoder.restart_countdown == 0) ProcessRestart(decoder);
}
