// Clocks on POSIX: CLOCK_MONOTONIC for intervals, the real-time clock and localtime_r for the log,
// mktime and time for calendar seconds.
#include <time.h>

#include <cerrno>

#include "base/clock.h"
#include "base/clock_os.h"

namespace tavenor {

static_assert(sizeof(time_t) == 8, "calendar seconds need a 64-bit time_t");

namespace os {

bool localFieldsToSeconds(std::tm& fields, int64_t& seconds) {
  const time_t converted = mktime(&fields);
  if (converted == time_t(-1)) return false;
  seconds = int64_t(converted);
  return true;
}

}  // namespace os

int64_t nowSeconds() { return int64_t(time(nullptr)); }

uint64_t tickMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

LocalTime localTimeNow() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local = {};
  localtime_r(&now.tv_sec, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min,         local.tm_sec,     int(now.tv_nsec / 1000000)};
}

void sleepMs(uint32_t milliseconds) {
  timespec rest = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
  // A signal handler may cut the sleep short; sleep the remainder.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

}  // namespace tavenor
