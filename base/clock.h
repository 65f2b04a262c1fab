// The terminal's date format and the local time of the log. Reading the clocks, and the machine's
// time-zone rules, are the Env's (base/env.h). Calendar seconds are signed 64-bit seconds since
// 1970-01-01 UTC.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavenor {

class Env;

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};

// "%d-%d-%d %d:%d:%d" read as local time by env's rules, out-of-range fields carried as mktime
// does. 0 when fewer than six numbers are read or the conversion fails.
int64_t parseDateTime(Env& env, std::string_view text);

}  // namespace tavenor
