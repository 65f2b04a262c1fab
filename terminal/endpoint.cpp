// The terminal's address setting as host, port and scheme, and the cash name it knows us by.
#include "terminal/endpoint.h"

#include "base/text.h"
#include "terminal/terminal_client.h"

namespace tavenor {
namespace {

constexpr size_t MaxCashNameBytes = 32;

// Leading blanks and one sign allowed, reading stops at the first non-digit, no digits give 0.
int64_t readPort(std::u16string_view text) {
  // Blanks alone give 0, which parseTerminalAddress refuses like any other value outside 1-65535.
  const size_t start = text.find_first_not_of(u" \t");
  return start == std::u16string_view::npos ? 0 : readLeadingInteger(text, start).value;
}

bool isCashNameChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
}

// Everything kept is ASCII, one byte per character, so a later cut by bytes cannot split a
// character.
std::string filterCashName(std::u16string_view text) {
  std::string kept;
  for (char16_t c : text)
    if (isCashNameChar(c)) kept.push_back(static_cast<char>(c));
  return kept;
}

}  // namespace

std::u16string_view schemeName(Scheme scheme) {
  return scheme == Scheme::Https ? u"HTTPS" : scheme == Scheme::Http ? u"HTTP" : u"";
}

TerminalAddress parseTerminalAddress(std::u16string_view address) {
  TerminalAddress parsed;
  std::u16string text = trimSpaces(address);
  const std::u16string lower = toLowerAscii(text);
  if (lower.compare(0, 8, u"https://") == 0) {
    parsed.scheme = Scheme::Https;
    text.erase(0, 8);
  } else if (lower.compare(0, 7, u"http://") == 0) {
    parsed.scheme = Scheme::Http;
    text.erase(0, 7);
  }
  // The path goes before the port is looked for, or its colons would count: "host:1:2/x:9" becomes
  // "host:1:2", and the last colon then gives host "host:1" and port 2.
  const size_t slash = text.find(u'/');
  if (slash != std::u16string::npos) text.resize(slash);
  const size_t colon = text.rfind(u':');
  if (colon != std::u16string::npos) {
    parsed.portText = text.substr(colon + 1);
    const int64_t value = readPort(parsed.portText);
    if (value >= 1 && value <= 65535) {
      parsed.port = static_cast<uint32_t>(value);
    } else {
      // port keeps its default, and the host still loses the colon and what follows it.
      parsed.portRefused = true;
    }
    text.resize(colon);
  }
  parsed.host = text;
  return parsed;
}

std::string cashNameFromSetting(std::u16string_view setting) {
  std::string name = filterCashName(trimSpaces(setting));
  if (name.size() > MaxCashNameBytes) name.resize(MaxCashNameBytes);
  return name;
}

void TerminalClient::parseAddress() {
  const TerminalAddress parsed = parseTerminalAddress(settings_.address);
  host_ = parsed.host;
  port_ = parsed.port;
  // Without a scheme in the address both members stay as they were, and takeResponse may then set
  // the scheme from the terminal's answer.
  if (parsed.scheme != Scheme::Unknown) {
    session_.scheme = parsed.scheme;
    schemeFixed_ = true;
  }
}

std::string cashNameOnTerminal(Env& env, std::u16string_view setting) {
  std::string name = cashNameFromSetting(setting);
  if (name.empty()) name = "PC-" + filterCashName(env.computerName());
  // Cut again because the prefix is added after the first cut: 32 letters of computer name make 35
  // bytes with "PC-".
  if (name.size() > MaxCashNameBytes) name.resize(MaxCashNameBytes);
  return name;
}

std::string TerminalClient::effectiveCashName() const { return cashNameOnTerminal(env_, settings_.cashName); }

}  // namespace tavenor
