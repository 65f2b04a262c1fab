/*
 * Keeps the day's log file open without sharing while a line is logged, then checks that this line
 * is lost and its neighbours are intact.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "base/data_layout.h"
#include "base/env.h"
#include "base/log.h"
#include "base/testing/test_env.h"
#include "base/wide_text_windows.h"

namespace tavenor {
namespace {

TEST(WindowsDriverLog, FileLockedByAnotherProgramLosesLinesQuietly) {
  testing_support::TestEnv env;
  env.fakeClock = true;
  env.local = {2025, 3, 1, 12, 0, 0, 0};
  setLogSwitch(true);
  env.log(u"kept");
  const std::u16string file = DataLayout(env).logFolder() + u"\\tavenor-20250301.log";
  // Share mode 0 refuses every further open of the file until CloseHandle, so the second line has
  // nowhere to go.
  const HANDLE holder =
      CreateFileW(winText(file), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  env.log(u"lost");
  CloseHandle(holder);
  env.log(u"kept again");
  std::string bytes;
  EXPECT_TRUE(env.readWholeFile(file, bytes));
  EXPECT_EQ(bytes, "12:00:00.000 kept\r\n12:00:00.000 kept again\r\n");
  setLogSwitch(false);
}

}  // namespace
}  // namespace tavenor
