#include <windows.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/log.h"
#include "base/seams.h"
#include "base/test_support.h"
#include "base/wide_text_windows.h"

namespace tavenor {
namespace {

LocalTime fixedClock() { return {2025, 3, 1, 12, 0, 0, 0}; }

TEST(WindowsDriverLog, FileLockedByAnotherProgramLosesLinesQuietly) {
  testing_support::TempFolder temp;
  testing_support::setEnvironment("TAVENOR_DATA", temp.path());
  DataDirectory::resetForTest();
  setLogClockForTest(fixedClock);
  setLogSwitch(true);
  DriverLog::write(u"kept");
  const std::u16string file = temp.join(u"logs") + u"\\tavenor-20250301.log";
  const HANDLE holder =
      CreateFileW(winText(file), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  DriverLog::write(u"lost");
  CloseHandle(holder);
  DriverLog::write(u"kept again");
  std::string bytes;
  EXPECT_TRUE(readWholeFile(file, bytes));
  EXPECT_EQ(bytes, "12:00:00.000 kept\r\n12:00:00.000 kept again\r\n");

  setLogSwitch(false);
  setLogClockForTest(nullptr);
  testing_support::unsetEnvironment("TAVENOR_DATA");
  DataDirectory::resetForTest();
}

}  // namespace
}  // namespace tavenor
