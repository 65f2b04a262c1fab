// The driver log: one UTF-8 file per local day in <data directory>/logs, each line
// "HH:MM:SS.mmm text\r\n" appended with one write. Process-wide; never fails loudly.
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

// The folder of the daily files: the data directory followed by "logs".
std::u16string logFolder();

class DriverLog {
 public:
  // Appends one line under the log lock; a line that cannot be written is lost silently.
  // Trailing blanks are dropped and card numbers masked. The first line of each day (in this
  // process) also removes the daily files older than the retention period.
  static void write(std::u16string_view text);
};

}  // namespace tavenor
