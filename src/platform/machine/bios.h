// The FM-R BIOS, emulated: the software-interrupt service that the display
// services of the viewer call. INT 91h is the console, INT 92h graphics and
// INT AFh the system query (function codes and block layouts: fmr_bios_abi.h).
// The registers are loaded from one record and returned in another; DS = ES =
// the data segment given with the call, and every offset (DI, the far pointer
// inside a parameter block) counts from its first byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine/fmr_bios_abi.h"

struct Registers {
  uint16_t ax;
  uint16_t bx;
  uint16_t cx;
  uint16_t dx;
  uint16_t si;
  uint16_t di;

  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
};

// One BIOS call. The pixel groups and the scroll's line copies are taken a
// short way when they can be (bios_inline.h, where CallSoftwareInterrupt
// makes the same call inline); the outcome is that of the general way.
void SoftwareInterrupt(uint8_t number, const Registers& in, Registers& out, void* data_segment,
                       std::size_t data_segment_size);

// The same call, the general way whatever it is: the reference the short
// ways are held to.
void SoftwareInterruptInGeneral(uint8_t number, const Registers& in, Registers& out,
                                void* data_segment, std::size_t data_segment_size);
