/*
 * Turns the data folder's path into the full paths of the driver's files, and recognises the names
 * of session files and daily logs. Makers and recognisers share the prefix and suffix constants,
 * so a change there reaches both; the eight-digit date is laid out separately in logFileName() and
 * logFileDate(), which must agree. Apart from asking the Env for the folder, this is text work
 * only.
 */
#include "base/data_layout.h"

#include <cstdio>

#include "base/env.h"
#include "base/text.h"

namespace tavenor {

namespace {

const std::u16string SessionPrefix = u"session-", SessionSuffix = u".json";
const std::u16string LogPrefix = u"tavenor-", LogSuffix = u".log";

// The length test keeps prefix and suffix from sharing characters; what stands between them is not
// looked at.
bool hasAround(const std::u16string& name, const std::u16string& prefix, const std::u16string& suffix) {
  return name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

DataLayout::DataLayout(Env& env) : folder_(env.dataFolder()) {}

std::u16string DataLayout::in(std::u16string_view name) const { return folder_ + PathSeparator + std::u16string(name); }

std::u16string DataLayout::paymentsFile() const { return in(u"payments.json"); }
std::u16string DataLayout::operationsLog() const { return in(u"operations.log"); }
std::u16string DataLayout::operationsFile() const { return in(u"operations.json"); }
std::u16string DataLayout::tokenKeyFile() const { return in(u"key"); }
std::u16string DataLayout::logFolder() const { return in(u"logs"); }

std::u16string DataLayout::sessionFile(uint32_t endpoint) const {
  char hex[16];
  // Padded to eight digits: endpoint 0xc0ffee gives "00c0ffee".
  std::snprintf(hex, sizeof hex, "%08x", unsigned(endpoint));
  return in(SessionPrefix + utf8ToWide(hex) + SessionSuffix);
}

std::u16string DataLayout::instanceLock(const std::string& instance) const {
  return in(u"instance-" + utf8ToWide(instance) + u".lock");
}

bool DataLayout::isSessionFileName(const std::u16string& name) { return hasAround(name, SessionPrefix, SessionSuffix); }

std::u16string DataLayout::logFileName(const LocalTime& day) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04d%02d%02d", day.year, day.month, day.day);
  return LogPrefix + utf8ToWide(digits) + LogSuffix;
}

bool DataLayout::logFileDate(const std::u16string& name, LocalTime& date) {
  if (name.size() != LogPrefix.size() + 8 + LogSuffix.size() || !hasAround(name, LogPrefix, LogSuffix)) return false;
  // Cleared by the first character that is not a digit in any of the three number() calls. The
  // sums go on regardless, and the final return rejects the name.
  bool digits = true;
  // The number written by count digits from the date's first digit + from.
  const auto number = [&](size_t from, size_t count) {
    int value = 0;
    for (size_t i = LogPrefix.size() + from; i < LogPrefix.size() + from + count; ++i) {
      digits = digits && name[i] >= u'0' && name[i] <= u'9';
      value = value * 10 + (name[i] - u'0');
    }
    return value;
  };
  date = LocalTime{number(0, 4), number(4, 2), number(6, 2), 0, 0, 0, 0};
  // Each part is checked on its own: "20260231" passes, "20261301" does not. date has been
  // overwritten even when the result is false.
  return digits && date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31;
}

}  // namespace tavenor
