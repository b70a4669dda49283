// Placeholder until this stage is written.
#include "platform/bios.h"

void SoftwareInterrupt(uint8_t, const Registers& in, Registers& out, void*, std::size_t) { out = in; out.set_ah(0); }
