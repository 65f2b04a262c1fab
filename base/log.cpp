// The daily driver log. Each line is opened, appended with one write and closed under the log
// lock, so lines of different threads never mix and no handle outlives a line.
#include "base/log.h"

#include <cstdio>
#include <mutex>

#include "base/clock.h"
#include "base/files.h"
#include "base/files_os.h"
#include "base/seams.h"
#include "base/text.h"

namespace tavenor {

namespace {

std::mutex logLock;
bool logSwitch = false;
LocalTime (*logClock)() = nullptr;

std::u16string ascii(const char* text) {
  std::u16string wide;
  while (*text) wide += char16_t(*text++);
  return wide;
}

// Control characters written as \xNN: text from the terminal (an error text with CR LF in it)
// must not start a forged line of its own or hide the rest of one.
void appendEscaped(std::u16string& line, std::u16string_view text) {
  static const char16_t Hex[] = u"0123456789ABCDEF";
  for (char16_t unit : text) {
    if (unit >= 0x20 && unit != 0x7F) {
      line += unit;
      continue;
    }
    line += u"\\x";
    line += Hex[(unit >> 4) & 0xF];
    line += Hex[unit & 0xF];
  }
}

}  // namespace

void setLogSwitch(bool on) {
  std::lock_guard<std::mutex> hold(logLock);
  logSwitch = on;
}

void setLogClockForTest(LocalTime (*clock)()) {
  std::lock_guard<std::mutex> hold(logLock);
  logClock = clock;
}

void DriverLog::write(std::u16string_view text) {
  try {
    std::lock_guard<std::mutex> hold(logLock);
    if (!logSwitch) return;
    // The data-directory lock is taken inside, always after the log lock.
    const std::u16string folder = DataDirectory::path() + PathSeparator + u"logs";
    createFolder(folder);
    // One reading gives both the file's day and the stamp, so a line never lands in the file of
    // the day after or before its own time.
    const LocalTime now = logClock ? logClock() : localTimeNow();
    char name[48], stamp[32];
    std::snprintf(name, sizeof name, "tavenor-%04d%02d%02d.log", now.year, now.month, now.day);
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", now.hour, now.minute, now.second,
                  now.millisecond);
    std::u16string line = ascii(stamp);
    appendEscaped(line, text);
    std::string bytes = wideToUtf8(line);
    bytes += "\r\n";
    os::appendToFile(folder + PathSeparator + ascii(name), bytes);
  } catch (...) {
    // Out of memory or a lock failure: the log never stops the driver, the line is lost.
  }
}

}  // namespace tavenor
