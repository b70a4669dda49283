// Placeholder until this stage is written.
#include "decode/bit_reader.h"

uint16_t FetchBits(int) { return 0; }
int16_t Extend(uint16_t v, int) { return static_cast<int16_t>(v); }
void RestartCheck() {}
void ProcessRestart() {}
