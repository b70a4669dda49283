// Far memory: the band buffers' allocations.
#pragma once

#include <cstdint>

// nullptr when the block cannot be had.
void* FarAlloc(uint32_t bytes);
void FarFree(void* block);
