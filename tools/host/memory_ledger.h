// The stand-in for the platform's memory manager: it hands out blocks for the add-in's strings
// and remembers every one, so that the host can tell strings the add-in leaked, blocks freed
// twice, and strings whose block does not match their length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

class MemoryLedger {
 public:
  ~MemoryLedger();

  // AllocMemory of the platform: false and *memory null when failing is switched on.
  bool allocate(void** memory, unsigned long size);
  // FreeMemory of the platform, called by the add-in or by the host for strings it was given.
  void release(void** memory);
  // Whether p is a live block holding exactly length units and a terminating zero.
  bool isHostString(const char16_t* p, uint32_t length) const;
  bool owns(const void* p) const { return live_.count(p) != 0; }
  void setFailing(bool failing) { failing_ = failing; }

  size_t allocations() const { return allocations_; }
  size_t frees() const { return frees_; }
  size_t leaked() const { return live_.size(); }
  size_t doubleFrees() const { return doubleFrees_; }

 private:
  std::map<const void*, size_t> live_;
  size_t allocations_ = 0, frees_ = 0, doubleFrees_ = 0;
  bool failing_ = false;
};
