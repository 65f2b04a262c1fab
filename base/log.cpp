// The daily driver log. Each line is opened, appended with one write and closed under the log
// lock, so lines of different threads never mix and no handle outlives a line.
#include "base/log.h"

#include <cstdio>
#include <mutex>

#include "base/clock.h"
#include "base/data_layout.h"
#include "base/env.h"
#include "base/redaction.h"
#include "base/text.h"

namespace tavenor {

namespace {

std::u16string ascii(const char* text) {
  std::u16string wide;
  while (*text) wide += char16_t(*text++);
  return wide;
}

// Control characters written as \xNN: text from the terminal (an error text with CR LF in it)
// must not start a forged line of its own or hide the rest of one.
void appendEscaped(std::u16string& line, std::u16string_view text) {
  for (char16_t unit : text) {
    if (unit >= 0x20 && unit != 0x7F) {
      line += unit;
      continue;
    }
    line += u"\\x";
    const unsigned char code = static_cast<unsigned char>(unit);  // below 0x20 or 0x7F
    for (const char digit : upperHex(&code, 1)) line += char16_t(digit);
  }
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian), for any year.
int64_t dayNumber(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The day of a daily file's name; false for any other name.
bool dailyFileDay(const std::u16string& name, int64_t& day) {
  LocalTime date{};
  if (!DataLayout::logFileDate(name, date)) return false;
  day = dayNumber(date.year, date.month, date.day);
  return true;
}

// Removes the daily files more than retentionDays before today; nothing else in the folder.
void sweepOldFiles(Env& env, const std::u16string& folder, int64_t today, int32_t retentionDays) {
  for (const std::u16string& name : env.listFiles(folder)) {
    int64_t day = 0;
    if (dailyFileDay(name, day) && today - day > retentionDays) env.removeFile(folder + PathSeparator + name);
  }
}

std::u16string_view withoutTrailingBlanks(std::u16string_view text) {
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

LogControl& LogControl::process() {
  static LogControl* const control = new LogControl();  // never destroyed: lines may come at exit
  return *control;
}

void LogControl::driverMade() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!on_) holding_ = true;  // a running hold stays; lines being written go on
  on_ = true;
}

void LogControl::setSwitch(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  on_ = on;
}

void LogControl::settle(Env& env) {
  try {
    std::lock_guard<std::mutex> hold(lock_);
    if (!holding_) return;
    holding_ = false;
    if (on_) writeHeld(env);
    dropHeld();
  } catch (...) {
    // A lock failure: the held lines are lost, the driver goes on.
  }
}

void LogControl::switchNow(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  on_ = on;
  holding_ = false;
  dropHeld();
}

void LogControl::setRetentionDays(int32_t days) {
  if (days < MinLogRetentionDays) days = MinLogRetentionDays;
  if (days > MaxLogRetentionDays) days = MaxLogRetentionDays;
  std::lock_guard<std::mutex> hold(lock_);
  if (days != retentionDays_) lastSweepDay_ = -1;  // a shorter period takes effect today
  retentionDays_ = days;
}

int32_t LogControl::retentionDays() {
  std::lock_guard<std::mutex> hold(lock_);
  return retentionDays_;
}

void LogControl::write(Env& env, std::u16string_view text) {
  try {
    std::lock_guard<std::mutex> hold(lock_);
    if (holding_) {
      // Kept as given; redacted and escaped when written, like any other line.
      if (held_.size() >= MaxHeldLines || heldUnits_ + text.size() > MaxHeldUnits) {
        ++heldDropped_;
        return;
      }
      held_.push_back(HeldLine{env.localTimeNow(), std::u16string(text)});
      heldUnits_ += text.size();
      return;
    }
    if (on_) writeLine(env, env.localTimeNow(), text);
  } catch (...) {
    // Out of memory or a lock failure: the log never stops the driver, the line is lost.
  }
}

void LogControl::writeHeld(Env& env) {
  for (const HeldLine& line : held_) writeLine(env, line.time, line.text);
  if (heldDropped_ == 0) return;
  const std::u16string count = ascii(std::to_string(heldDropped_).c_str());
  writeLine(env, held_.empty() ? env.localTimeNow() : held_.back().time,
            u"Журнал: до первого действия драйвера строк было слишком много; не сохранено: " + count);
}

void LogControl::dropHeld() {
  held_.clear();
  held_.shrink_to_fit();
  heldUnits_ = 0;
  heldDropped_ = 0;
}

void LogControl::writeLine(Env& env, const LocalTime& now, std::u16string_view text) {
  // The data-folder lock is taken inside, always after the log lock.
  const std::u16string folder = DataLayout(env).logFolder();
  env.createFolder(folder);
  // One reading gives both the file's day and the stamp, so a line never lands in the file of
  // the day after or before its own time.
  const int64_t today = dayNumber(now.year, now.month, now.day);
  if (today != lastSweepDay_ || folder != lastSweepFolder_) {
    lastSweepDay_ = today;
    lastSweepFolder_ = folder;
    sweepOldFiles(env, folder, today, retentionDays_);
  }
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", now.hour, now.minute, now.second, now.millisecond);
  std::u16string line = ascii(stamp);
  const std::u16string_view kept = withoutTrailingBlanks(text);
  if (!kept.empty()) line += u' ';  // an empty text leaves no blank at the end either
  appendEscaped(line, redactText(kept));
  std::string bytes = wideToUtf8(line);
  bytes += "\r\n";
  env.appendToFile(folder + PathSeparator + DataLayout::logFileName(now), bytes);
}

void Env::log(std::u16string_view text) { LogControl::process().write(*this, text); }

}  // namespace tavenor
