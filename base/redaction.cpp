#include "base/redaction.h"

namespace tavenor {
namespace {

constexpr size_t ShortestCard = 13;
constexpr size_t LongestCard = 19;

template <typename Text>
Text maskRuns(Text text) {
  using Char = typename Text::value_type;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] < Char('0') || text[at] > Char('9')) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && text[end] >= Char('0') && text[end] <= Char('9')) ++end;
    const size_t length = end - at;
    if (length >= ShortestCard && length <= LongestCard)
      for (size_t hidden = at + 6; hidden < end - 4; ++hidden) text[hidden] = Char('*');
    at = end;
  }
  return text;
}

}  // namespace

std::u16string maskCardNumbers(std::u16string_view text) { return maskRuns(std::u16string(text)); }

std::string maskCardNumbers(std::string_view bytes) { return maskRuns(std::string(bytes)); }

std::string maskCardText(const std::string& text) {
  size_t digits = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') ++digits;
  if (digits <= 10) return text;
  std::string masked = text;
  size_t seen = 0;
  for (char& c : masked) {
    if (c < '0' || c > '9') continue;
    if (seen >= 6 && seen < digits - 4) c = '*';
    ++seen;
  }
  return masked;
}

}  // namespace tavenor
