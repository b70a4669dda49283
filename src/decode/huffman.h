// Huffman symbol decoding over the HuffmanTable that ReadDht builds.
#pragma once

#include <cstdint>

#include "program_state.h"

// The symbol (0..255) of the next code.
uint16_t DecodeSymbol(const HuffmanTable& table);
