// The driver log's process-wide settings. The lines themselves are written through Env::log
// (base/env.h), into the Env's data folder with the Env's clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavenor {

// Process-wide switch, off until the first driver object is constructed.
void setLogSwitch(bool on);

// How many days of daily files are kept besides today's (process-wide, like the switch).
constexpr int32_t DefaultLogRetentionDays = 30;
constexpr int32_t MinLogRetentionDays = 1;
constexpr int32_t MaxLogRetentionDays = 3650;
// Values outside the range are clamped. A new value is applied with the next line written.
void setLogRetentionDays(int32_t days);
int32_t logRetentionDays();

}  // namespace tavenor
