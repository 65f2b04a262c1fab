/*
 * Checks how writeFileAtomic behaves when another handle without sharing holds either its
 * temporary file or its target. In both cases the write must fail and the old content must
 * survive.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/test_support.h"

namespace tavenor {
namespace {

using testing_support::TempFolder;

// Share mode 0 refuses other opens until the handle is closed. OPEN_ALWAYS creates the file if
// missing, as the temporary one is after a successful write.
HANDLE openExclusive(const std::u16string& path) {
  return CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(WindowsStorage, SecondWriterFailsWhileTheFirstHoldsTheTemporaryFile) {
  TempFolder temp;
  const std::u16string target = temp.join(u"payments.json");
  ASSERT_TRUE(writeFileAtomic(target, "old"));
  const HANDLE holder = openExclusive(target + u".tmp");
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(writeFileAtomic(target, "second"));
  CloseHandle(holder);
  std::string bytes;
  EXPECT_TRUE(readWholeFile(target, bytes));
  EXPECT_EQ(bytes, "old");
  EXPECT_TRUE(writeFileAtomic(target, "third"));
}

TEST(WindowsStorage, LockedTargetKeepsItsContentAndTheTemporaryFile) {
  TempFolder temp;
  const std::u16string target = temp.join(u"payments.json");
  ASSERT_TRUE(writeFileAtomic(target, "old"));
  const HANDLE holder = openExclusive(target);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(writeFileAtomic(target, "new"));
  // Must come before the reads, which the exclusive handle would refuse.
  CloseHandle(holder);
  std::string bytes;
  EXPECT_TRUE(readWholeFile(target, bytes));
  EXPECT_EQ(bytes, "old");
  // Only the rename failed, so the finished temporary file remains.
  EXPECT_TRUE(readWholeFile(target + u".tmp", bytes));
  EXPECT_EQ(bytes, "new");
}

}  // namespace
}  // namespace tavenor
