// Clocks on Windows: the 64-bit tick counter, the local system time, and calendar seconds
// through the C runtime's 64-bit functions (on 32-bit Windows, time and mktime are 32-bit).
#include <windows.h>

#include <time.h>

#include "base/clock.h"
#include "base/clock_os.h"

namespace tavenor {

namespace os {

bool localFieldsToSeconds(std::tm& fields, int64_t& seconds) {
  const __time64_t converted = _mktime64(&fields);
  if (converted == -1) return false;
  seconds = int64_t(converted);
  return true;
}

}  // namespace os

int64_t nowSeconds() { return int64_t(_time64(nullptr)); }

uint64_t tickMs() { return GetTickCount64(); }

LocalTime localTimeNow() {
  SYSTEMTIME local = {};
  GetLocalTime(&local);
  return LocalTime{local.wYear,   local.wMonth,  local.wDay,         local.wHour,
                   local.wMinute, local.wSecond, local.wMilliseconds};
}

void sleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace tavenor
