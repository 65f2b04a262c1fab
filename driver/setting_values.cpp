#include <cstdint>
#include <limits>

#include "base/text.h"
#include "driver/pos_driver.h"

namespace tavenor {

bool parseFlag(std::u16string_view value) {
  const std::u16string text = toLowerAscii(trimSpaces(value));
  // Cyrillic letters are not folded: only the lower-case Russian forms count.
  return text == u"true" || text == u"1" || text == u"истина" || text == u"да" || text == u"yes";
}

namespace {

// Optional sign and leading digits; stops at the first other unit; saturates at the int32 ends.
int64_t readLeadingInteger(std::u16string_view text) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    negative = text[at] == u'-';
    ++at;
  }
  constexpr int64_t Limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    magnitude = magnitude * 10 + (text[at] - u'0');
    if (magnitude > Limit) magnitude = Limit;
  }
  if (negative) return -magnitude;
  return magnitude > Limit - 1 ? Limit - 1 : magnitude;
}

}  // namespace

int32_t parseBoundedInt(std::u16string_view value, int32_t fallback, int32_t minimum, int32_t maximum) {
  const std::u16string text = trimSpaces(value);
  const int64_t number = readLeadingInteger(text);
  // A text that is not a number resets the setting rather than keeping its previous value.
  if (number == 0 && text != u"0") return fallback;
  if (number < minimum) return minimum;
  if (number > maximum) return maximum;
  return static_cast<int32_t>(number);
}

}  // namespace tavenor
