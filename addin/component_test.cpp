/*
 * Checks creationResult on invented addresses, which it only converts and never dereferences.
 */
#include "addin/component.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tavenor {
namespace {

TEST(ComponentTest, CreationResultIsNeverZeroForALiveObject) {
  EXPECT_EQ(creationResult(reinterpret_cast<const void*>(uintptr_t{0x12345678})), 0x12345678L);
  EXPECT_EQ(creationResult(reinterpret_cast<const void*>(uintptr_t{0xFFFFFFF0})), -16L);
  // The address 0x700000000 needs 64-bit pointers; its low half is zero, so 1 is expected.
  if (sizeof(void*) == 8) {
    EXPECT_EQ(creationResult(reinterpret_cast<const void*>(static_cast<uintptr_t>(0x700000000ULL))), 1L);
  }
}

}  // namespace
}  // namespace tavenor
