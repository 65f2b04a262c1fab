// The terminal's date format and the local time of the log. Reading the clocks is the Env's
// (base/env.h). Calendar seconds are signed 64-bit seconds since 1970-01-01 UTC.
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

}  // namespace tavenor
