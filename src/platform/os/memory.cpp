#include "platform/os/memory.h"

#include <cstdlib>
#include <unordered_set>

#include "platform/os/platform_hooks.h"
#include "platform/os/platform_reset.h"

namespace {

// Blocks still held, released when the platform is reset, as MS-DOS frees a
// program's memory when it ends.
std::unordered_set<void*>& LiveBlocks() {
  static std::unordered_set<void*> blocks;
  return blocks;
}

// Small enough to stay in the heap (below the allocator's mmap threshold),
// large enough for a message, the console's buffer and a note.
constexpr std::size_t kShortageReserveBytes = 64 * 1024;
void* shortage_reserve = nullptr;

}  // namespace

void* FarAlloc(uint32_t bytes) {
  if (AllocationFails()) return nullptr;
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr) LiveBlocks().insert(block);
  return block;
}

void FarFree(void* block) {
  if (block == nullptr) return;
  LiveBlocks().erase(block);
  std::free(block);
}

void ReleaseAllFarMemory() {
  for (void* block : LiveBlocks()) std::free(block);
  LiveBlocks().clear();
}

void ReserveMemoryForShortage() {
  if (shortage_reserve == nullptr) shortage_reserve = std::malloc(kShortageReserveBytes);
}

void ReleaseMemoryReserve() {
  std::free(shortage_reserve);
  shortage_reserve = nullptr;
}
