/*
 * Turns one typed call line into the variant array a method call receives. splitCall cuts the line
 * into tokens and resolves quotes and escapes; ArgumentList::add then has build read the kind
 * before the colon and fill one variant per token. Texts and referenced variants stay in the
 * list's own deques and the variants point into them, so the list must outlive the call that uses
 * its array.
 */
#include "tools/host/arguments.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

using namespace platform;

namespace {

void appendUnit(std::string& out, char16_t unit) { out += tavenor::wideToUtf8(std::u16string(1, unit)); }

// On entry `at` is on the backslash; on success it is left on the escape's last character, so that
// the loop's ++at in splitCall steps past it.
bool readEscape(const std::string& line, size_t& at, std::string& token, std::string& error) {
  if (at + 1 >= line.size()) {
    error = "backslash at the end of the line";
    return false;
  }
  const char next = line[++at];
  switch (next) {
    case '"':
    case '\\':
      token += next;
      return true;
    case 'n':
      token += '\n';
      return true;
    case 't':
      token += '\t';
      return true;
    case 'u': {
      // The last of the four digits is at at + 4, which must still be inside the line.
      if (at + 4 >= line.size()) break;
      const std::string hex = line.substr(at + 1, 4);
      char* end = nullptr;
      const unsigned long unit = std::strtoul(hex.c_str(), &end, 16);
      if (end != hex.c_str() + 4) break;
      appendUnit(token, static_cast<char16_t>(unit));
      at += 4;
      return true;
    }
    default:
      break;
  }
  error = "bad escape in a quoted text";
  return false;
}

}  // namespace

bool splitCall(const std::string& line, std::vector<std::string>& tokens, std::string& error) {
  tokens.clear();
  std::string token;
  bool inToken = false, quoted = false;
  for (size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\') {
        if (!readEscape(line, at, token, error)) return false;
      } else {
        token += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inToken) tokens.push_back(token);
      token.clear();
      inToken = false;
    } else {
      // Set before the quote is looked at, so "" gives an empty token instead of none, and ab"c
      // d"e is the single token abc de.
      inToken = true;
      if (c == '"') {
        quoted = true;
      } else {
        token += c;
      }
    }
  }
  if (quoted) {
    error = "unterminated quote";
    return false;
  }
  if (inToken) tokens.push_back(token);
  return true;
}

namespace {

// The whole text as one decimal number within 64 bits; blanks may lead, as strtoll allows.
bool parseSigned(const std::string& text, long long& value) {
  const size_t start = text.find_first_not_of(" \t\n\v\f\r");
  if (start == std::string::npos) return false;
  const tavenor::LeadingInteger read = tavenor::readLeadingInteger(text, start);
  value = read.value;
  // Text after the number fails the end check: 12x is refused.
  return read.found && !read.saturated && read.end == text.size();
}

bool parseUnsigned(const std::string& text, unsigned long long& value) {
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  // The largest value is also a valid result, so overflow shows only in errno, which strtoull does
  // not reset.
  errno = 0;
  value = std::strtoull(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

bool parseReal(const std::string& text, double& value) {
  // For an empty text strtod leaves end on the terminator, and the check below would accept it as
  // 0.
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0';
}

}  // namespace

bool ArgumentList::add(const std::string& token, std::string& error) {
  platform::Value value;
  if (!build(token, value, error)) return false;
  // Reached only when build succeeds, so a bad token adds no parameter. Growth may move the array,
  // so take data() after the last add.
  params_.push_back(value);
  return true;
}

bool ArgumentList::build(const std::string& token, platform::Value& value, std::string& error) {
  // A branch fills one member and the tag; the rest stays zero, and the token e is this zeroed
  // variant as it stands.
  std::memset(static_cast<void*>(&value), 0, sizeof value);
  if (token == "e") return true;
  // The first colon splits, so s:a:b is the text a:b.
  const size_t colon = token.find(':');
  if (colon == std::string::npos) {
    error = "argument without a kind: " + token;
    return false;
  }
  const std::string kind = token.substr(0, colon), text = token.substr(colon + 1);
  long long whole = 0;
  unsigned long long positive = 0;
  double real = 0;
  if (kind == "s") {
    // A deque keeps its elements in place on push_back, so pointers taken for earlier arguments
    // stay valid; a growing vector would move short strings together with their characters.
    wideTexts_.push_back(tavenor::utf8ToWide(text));
    value.pwstr.units = wideTexts_.back().data();
    value.pwstr.length = static_cast<uint32_t>(wideTexts_.back().size());
    value.vt = VTYPE_PWSTR;
  } else if (kind == "p") {
    byteTexts_.push_back(text);
    value.pstr.bytes = byteTexts_.back().data();
    value.pstr.length = static_cast<uint32_t>(byteTexts_.back().size());
    value.vt = VTYPE_PSTR;
  } else if (kind == "n" && parseReal(text, real)) {
    value.r8 = real;
    value.vt = VTYPE_R8;
  } else if (kind == "r4" && parseReal(text, real)) {
    value.r4 = static_cast<float>(real);
    value.vt = VTYPE_R4;
  } else if (kind == "b" && (text == "true" || text == "false" || text == "1" || text == "0")) {
    value.flag = text == "true" || text == "1";
    value.vt = VTYPE_BOOL;
  } else if ((kind == "i" || kind == "int") && parseSigned(text, whole)) {
    value.i4 = static_cast<int32_t>(whole);
    value.vt = kind == "i" ? VTYPE_I4 : VTYPE_INT;
  } else if (kind == "i2" && parseSigned(text, whole)) {
    value.i2 = static_cast<int16_t>(whole);
    value.vt = VTYPE_I2;
  } else if (kind == "i8" && parseSigned(text, whole)) {
    value.i8 = whole;
    value.vt = VTYPE_I8;
  } else if (kind == "ui1" && parseUnsigned(text, positive)) {
    value.ui1 = static_cast<uint8_t>(positive);
    value.vt = VTYPE_UI1;
  } else if (kind == "ui2" && parseUnsigned(text, positive)) {
    value.ui2 = static_cast<uint16_t>(positive);
    value.vt = VTYPE_UI2;
  } else if ((kind == "ui4" || kind == "uint") && parseUnsigned(text, positive)) {
    value.ui4 = static_cast<uint32_t>(positive);
    value.vt = kind == "ui4" ? VTYPE_UI4 : VTYPE_UINT;
  } else if (kind == "ui8" && parseUnsigned(text, positive)) {
    value.ui8 = positive;
    value.vt = VTYPE_UI8;
  } else if (kind == "vt" && parseUnsigned(text, positive) && positive <= 0xFFFF) {
    value.vt = static_cast<uint16_t>(positive);
  } else if (kind == "ref") {
    platform::Value target;
    if (!build(text, target, error)) return false;
    // For ref:i:5 the inner i:5 is built first and stored here, and the outer variant points to
    // the stored copy, not to the local one.
    targets_.push_back(target);
    value.referenced = &targets_.back();
    value.vt = static_cast<uint16_t>(VTYPE_BYREF | (target.vt & VTYPE_TYPEMASK));
  } else {
    error = "bad argument: " + token;
    return false;
  }
  return true;
}
