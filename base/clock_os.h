// What the portable clock code asks of the operating system; one implementation per OS
// (clock_posix.cpp, clock_windows.cpp). Calendar seconds are 64-bit on every target: the 32-bit
// Windows C runtime's time and mktime stop in January 2038, before a session's expiry of
// "2099-12-31 23:59:59".
#pragma once

#include <cstdint>
#include <ctime>

namespace tavenor::os {

// The local calendar fields as seconds, as mktime reads them (out-of-range fields carried,
// tm_isdst -1 lets the time-zone rules decide). False when the conversion fails.
bool localFieldsToSeconds(std::tm& fields, int64_t& seconds);

}  // namespace tavenor::os
