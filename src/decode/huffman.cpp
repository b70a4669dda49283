// Placeholder until this stage is written.
#include "decode/huffman.h"

uint16_t DecodeSymbol(const HuffmanTable&) { return 0; }
