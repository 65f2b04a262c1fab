// The terminal's address setting as host, port and scheme, and the cash name it knows us by.
#include "base/text.h"
#include "terminal/computer_name.h"
#include "terminal/terminal_client.h"

namespace tavenor {
namespace {

constexpr size_t MaxCashNameBytes = 32;

// Leading blanks and one sign allowed, reading stops at the first non-digit, no digits give 0.
int64_t readDecimal(std::u16string_view text) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) negative = text[pos++] == u'-';
  int64_t value = 0;
  for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; ++pos)
    if (value < 1000000) value = value * 10 + (text[pos] - u'0');  // anything larger is no port
  return negative ? -value : value;
}

bool isCashNameChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         c == u'-' || c == u'_';
}

std::string filterCashName(std::u16string_view text) {
  std::string kept;
  for (char16_t c : text)
    if (isCashNameChar(c)) kept.push_back(static_cast<char>(c));
  return kept;
}

}  // namespace

void TerminalClient::parseAddress() {
  std::u16string text = trimSpaces(settings_.address);
  std::u16string lower = toLowerAscii(text);
  int32_t scheme = 0;
  if (lower.compare(0, 8, u"https://") == 0) {
    scheme = 2;
    text.erase(0, 8);
  } else if (lower.compare(0, 7, u"http://") == 0) {
    scheme = 1;
    text.erase(0, 7);
  }
  size_t slash = text.find(u'/');
  if (slash != std::u16string::npos) text.resize(slash);
  size_t colon = text.rfind(u':');
  if (colon != std::u16string::npos) {
    int64_t value = readDecimal(std::u16string_view(text).substr(colon + 1));
    if (value >= 1 && value <= 65535) port_ = static_cast<uint32_t>(value);
    text.resize(colon);
  }
  host_ = text;
  if (scheme != 0) {
    session_.scheme = scheme;
    schemeFixed_ = true;
  }
}

std::string TerminalClient::effectiveCashName() const {
  std::string name = filterCashName(trimSpaces(settings_.cashName));
  if (name.empty()) name = "PC-" + filterCashName(computerName());
  if (name.size() > MaxCashNameBytes) name.resize(MaxCashNameBytes);
  return name;
}

}  // namespace tavenor
