// The portable half of the clocks: the terminal's date format.
#include "base/clock.h"

#include "base/env.h"
#include "base/text.h"

namespace tavenor {

namespace {

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One "%d" of scanf: white space, an optional sign, at least one digit. Values far beyond any
// calendar field are held at a bound that mktime still rejects or carries harmlessly.
bool readInteger(std::string_view text, size_t& i, int& value) {
  while (i < text.size() && isCSpace(text[i])) ++i;
  const LeadingInteger number = readLeadingInteger(text, i, -1000000000, 1000000000);
  if (!number.found) return false;
  i = number.end;
  value = int(number.value);
  return true;
}

bool readLiteral(std::string_view text, size_t& i, char c) {
  if (i < text.size() && text[i] == c) {
    ++i;
    return true;
  }
  return false;
}

}  // namespace

int64_t parseDateTime(Env& env, std::string_view text) {
  int fields[6] = {};
  const char separators[6] = {'-', '-', ' ', ':', ':', '\0'};
  size_t i = 0;
  for (int k = 0; k < 6; ++k) {
    if (!readInteger(text, i, fields[k])) return 0;
    if (separators[k] == ' ') {
      while (i < text.size() && isCSpace(text[i])) ++i;
    } else if (separators[k] != '\0' && !readLiteral(text, i, separators[k])) {
      return 0;
    }
  }
  const LocalTime local{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], 0};
  int64_t seconds = 0;
  return env.localTimeToSeconds(local, seconds) ? seconds : 0;
}

}  // namespace tavenor
