// The driver log: one UTF-8 file per local day in <data directory>/logs, each line
// "HH:MM:SS.mmm text\r\n" appended with one write. Process-wide; never fails loudly.
#pragma once

#include <string_view>

namespace tavenor {

// Process-wide switch, off until the first driver object is constructed.
void setLogSwitch(bool on);

class DriverLog {
 public:
  // Appends one line under the log lock; a line that cannot be written is lost silently.
  static void write(std::u16string_view text);
};

}  // namespace tavenor
