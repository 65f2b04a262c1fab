// Clocks on Windows: the 64-bit tick counter and the local system time.
#include <windows.h>

#include "base/clock.h"

namespace tavenor {

uint64_t tickMs() { return GetTickCount64(); }

LocalTime localTimeNow() {
  SYSTEMTIME local = {};
  GetLocalTime(&local);
  return LocalTime{local.wYear,   local.wMonth,  local.wDay,         local.wHour,
                   local.wMinute, local.wSecond, local.wMilliseconds};
}

void sleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace tavenor
