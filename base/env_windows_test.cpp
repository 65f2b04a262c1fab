/*
 * Checks on Windows that a replacing write reports InUse and keeps the old contents when another
 * handle blocks either its temporary file or its target.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "base/env.h"
#include "base/testing/test_env.h"
#include "base/wide_text_windows.h"

namespace tavenor {
namespace {

using testing_support::TempFolder;

HANDLE openExclusive(const std::u16string& path) {
  // Share mode 0 makes other opens for reading or writing fail while the handle lives. OPEN_ALWAYS
  // creates the missing .tmp in one test and opens the existing target in the other.
  return CreateFileW(winText(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// The second writer waits for the lock (LockWaitMs) and then gives up, touching nothing.
TEST(WindowsStorage, SecondWriterFailsWhileTheFirstHoldsTheTemporaryFile) {
  TempFolder temp;
  const std::u16string target = temp.join(u"payments.json");
  ASSERT_TRUE(Env::Default().writeFile(target, "old"));
  const HANDLE holder = openExclusive(target + u".tmp");
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const Status second = Env::Default().writeFile(target, "second");
  EXPECT_FALSE(second);
  EXPECT_EQ(second.reason(), Status::Reason::InUse);  // what the cashier's text will name
  CloseHandle(holder);
  std::string bytes;
  EXPECT_TRUE(Env::Default().readWholeFile(target, bytes));
  EXPECT_EQ(bytes, "old");
  // The holder left an empty .tmp behind; this user owns it, so the writer takes it over.
  EXPECT_TRUE(Env::Default().writeFile(target, "third"));
}

TEST(WindowsStorage, LockedTargetKeepsItsContentAndTheTemporaryFile) {
  TempFolder temp;
  const std::u16string target = temp.join(u"payments.json");
  ASSERT_TRUE(Env::Default().writeFile(target, "old"));
  const HANDLE holder = openExclusive(target);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // The temporary file is free, so "new" is written there in full and only the rename onto the
  // target is refused.
  const Status blocked = Env::Default().writeFile(target, "new");
  EXPECT_FALSE(blocked);
  EXPECT_EQ(blocked.reason(), Status::Reason::InUse);
  // Must come before the reads, which the exclusive handle would refuse as well.
  CloseHandle(holder);
  std::string bytes;
  EXPECT_TRUE(Env::Default().readWholeFile(target, bytes));
  EXPECT_EQ(bytes, "old");
  EXPECT_TRUE(Env::Default().readWholeFile(target + u".tmp", bytes));
  EXPECT_EQ(bytes, "new");
}

}  // namespace
}  // namespace tavenor
