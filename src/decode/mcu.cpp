// Placeholder until this stage is written.
#include "decode/mcu.h"

void DecodeMcu() {}
void DecodeMcuLuma() {}
