// The bit reader: entropy-coded data, most significant bit first.
//
// Contract (to be completed by the bit reader's author).
#pragma once

#include <cstdint>

#include "program_state.h"

inline constexpr uint16_t kMaskTable[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                            0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                            0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Called only when bit_count < n; reads whole bytes.
uint16_t FetchBits(int n);

// The next n bits (n = 0..16) as an unsigned value.
inline uint16_t ReadBits(int n) {
  DecoderState& d = program.decoder;
  if (d.bit_count >= n) {
    d.bit_count = static_cast<int16_t>(d.bit_count - n);
    return static_cast<uint16_t>((d.bit_window >> d.bit_count) & kMaskTable[n]);
  }
  return FetchBits(n);
}

// The signed coefficient value of the s-bit magnitude v.
int16_t Extend(uint16_t v, int s);

// Run by every MCU decoder before any bit of the MCU is read.
void RestartCheck();

// Consumes a restart marker and resets the predictors.
void ProcessRestart();
