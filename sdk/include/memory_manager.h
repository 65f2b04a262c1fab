// The platform's memory manager. Text handed to the platform must be allocated here; the
// platform frees it. Slot order: destructor, AllocMemory, FreeMemory.
#pragma once

#include "addin_abi.h"

class IMemoryManager {
  TAVENOR_INTERFACE_DESTRUCTOR(IMemoryManager)
  // Allocates size bytes into *memory. False (and *memory null) when it cannot.
  virtual bool AllocMemory(void** memory, unsigned long size) = 0;
  // Frees memory obtained from AllocMemory and sets *memory to null.
  virtual void FreeMemory(void** memory) = 0;
};
