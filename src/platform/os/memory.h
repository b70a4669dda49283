// Far memory: the band buffers' allocations; and the reserve that lets the
// viewer say that memory ran short.
#pragma once

#include <cstdint>

// nullptr when the block cannot be had.
void* FarAlloc(uint32_t bytes);
void FarFree(void* block);

// Sets a block aside at the start, so that once an allocation has failed
// (std::bad_alloc) there is room left to print the memory-shortage message
// and give the text screen back.
void ReserveMemoryForShortage();

// Gives the reserve back to the allocator; the next reservation takes a new
// one. Called where a std::bad_alloc is caught.
void ReleaseMemoryReserve();
