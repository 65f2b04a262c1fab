// Time helpers. Calendar seconds are signed 64-bit seconds since 1970-01-01 UTC; ticks are
// monotonic milliseconds for intervals only, never stored.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavenor {

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};

// "%d-%d-%d %d:%d:%d" read as the machine's local time, out-of-range fields carried as mktime
// does. 0 when fewer than six numbers are read or the conversion fails.
int64_t parseDateTime(std::string_view text);
// Current wall-clock time in calendar seconds.
int64_t nowSeconds();
// Monotonic milliseconds since the machine started.
uint64_t tickMs();
// The local wall-clock time now, with milliseconds (one reading).
LocalTime localTimeNow();
// Blocks the calling thread for the given milliseconds.
void sleepMs(uint32_t milliseconds);

}  // namespace tavenor
