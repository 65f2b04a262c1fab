/*
 * A map from block address to requested size drives everything here: allocate adds an entry,
 * release removes it, and entries left over count as leaked.
 */
#include "tools/host/memory_ledger.h"

#include <cstdlib>

MemoryLedger::~MemoryLedger() {
  for (auto& block : live_) std::free(const_cast<void*>(block.first));
}

bool MemoryLedger::allocate(void** memory, unsigned long size) {
  if (memory == nullptr) return false;
  *memory = nullptr;
  if (failing_) return false;
  // malloc(0) may return null, which would read as a failed allocation.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return false;
  live_[block] = size;
  ++allocations_;
  *memory = block;
  return true;
}

void MemoryLedger::release(void** memory) {
  if (memory == nullptr || *memory == nullptr) return;
  void* block = *memory;
  *memory = nullptr;
  auto found = live_.find(block);
  if (found == live_.end()) {
    // Freed before, or never ours: either way the platform would corrupt its heap.
    ++doubleFrees_;
    return;
  }
  live_.erase(found);
  ++frees_;
  std::free(block);
}

bool MemoryLedger::isHostString(const char16_t* p, uint32_t length) const {
  auto found = live_.find(p);
  // For length 3 the block must be 3 * 2 + 2 = 8 bytes; testing the size first keeps p[length]
  // inside the block.
  return found != live_.end() && found->second == size_t{length} * 2 + 2 && p[length] == 0;
}
