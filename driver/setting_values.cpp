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

int32_t parseBoundedInt(std::u16string_view value, int32_t fallback, int32_t minimum, int32_t maximum) {
  const std::u16string text = trimSpaces(value);
  // An optional sign and leading digits; reading stops at the first other unit.
  const int64_t number =
      readLeadingInteger(text, 0, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()).value;
  // A text that is not a number resets the setting rather than keeping its previous value.
  if (number == 0 && text != u"0") return fallback;
  if (number < minimum) return minimum;
  if (number > maximum) return maximum;
  return static_cast<int32_t>(number);
}

}  // namespace tavenor
