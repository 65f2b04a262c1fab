// Text conversion and matching. Everything here is table-free byte and code-unit arithmetic, so
// it behaves the same on every OS and under every process locale.
#include "base/text.h"

#include <cstdint>

namespace tavenor {

namespace {

// Converts text between UTF-8 and UTF-16 and also folds, trims, escapes, searches and reads
// integers from it. The conversions and the repair run in two passes over the same decoder: one
// adds up the output size, the next writes through a raw pointer into a string of exactly that
// size. Both passes must therefore decode alike, because the writing has no bounds check. Byte and
// wide overloads share the templates of the anonymous namespace, and no state outlives a call.
constexpr char32_t Replacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one code point at bytes[i] and advances i. A malformed sequence yields U+FFFD and
// advances over its maximal valid prefix (at least one byte), so each bad run costs one U+FFFD
// and the byte that broke it starts the next sequence.
char32_t decodeUtf8(std::string_view bytes, size_t& i) {
  // The caller ensures i < bytes.size(). The unsigned cast keeps bytes from 0x80 up from comparing
  // as negative where char is signed.
  const unsigned char lead = static_cast<unsigned char>(bytes[i++]);
  if (lead < 0x80) return lead;
  int length;
  char32_t code;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms. Like stray continuation
  // bytes and F5..FF, they reach the last branch and cost one byte each.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return Replacement;
  }
  for (int k = 1; k < length; ++k) {
    if (i >= bytes.size()) return Replacement;
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    // Returns before advancing, so the offending byte is decoded afresh: C3 28 gives U+FFFD and
    // then "(". ED A0 80 fails at A0, above the 9F cap, and its two remaining bytes each give
    // another U+FFFD.
    if (k == 1 ? (byte < low || byte > high) : !isContinuation(byte)) return Replacement;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code = (code << 6) | (byte & 0x3F);
    ++i;
  }
  return code;
}

// The thresholds must match the branches of putUtf8, or the measured buffer would not fit what is
// written.
size_t utf8Length(char32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4; }

// Returns the position after the last byte written; out must have room for utf8Length(code) bytes.
// Neither decoder returns a surrogate, so the three-byte branch is not handed one.
char* putUtf8(char32_t code, char* out) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// Reads one code point of UTF-16 at text[i] and advances i; an unpaired surrogate is U+FFFD.
char32_t decodeUtf16(std::u16string_view text, size_t& i) {
  const char16_t unit = text[i++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  // The second unit is consumed only if it completes a pair. In D800 D800 DC00 the first unit
  // yields U+FFFD and the other two still combine to U+10000.
  if (unit <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    const char16_t low = text[i++];
    // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00);
  }
  return Replacement;
}

bool isWhiteSpace(char16_t unit) {
  if ((unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0) return true;
  // Settles Latin and Cyrillic letters early, before the longer chain of comparisons.
  if (unit < 0x1680) return false;
  // The remaining characters with the Unicode White_Space property.
  return unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F ||
         unit == 0x205F || unit == 0x3000;
}

// Unit is deduced from the view, which also picks the matching overload of the case function
// passed as map. One unit maps to one unit, so the length stays the same.
template <typename Text, typename Unit>
Text mapUnits(std::basic_string_view<Unit> text, Unit (*map)(Unit)) {
  Text mapped(text);
  for (Unit& unit : mapped) unit = map(unit);
  return mapped;
}

std::string hexOf(const unsigned char* bytes, size_t size, const char* digits) {
  std::string hex(size * 2, '\0');
  for (size_t i = 0; i < size; ++i) {
    hex[2 * i] = digits[bytes[i] >> 4];
    hex[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  return hex;
}

constexpr char LowerDigits[] = "0123456789abcdef";
constexpr char UpperDigits[] = "0123456789ABCDEF";

// Unsigned bytes matter to hexOf: a negative char shifted right would index before the digit
// table. The pointer is valid only as long as the viewed text.
const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

template <typename Unit>
LeadingInteger readInteger(std::basic_string_view<Unit> text, size_t pos, int64_t minimum, int64_t maximum) {
  LeadingInteger read;
  // Set before the sign is looked at, so that a lone "+" reports pos as its end and not the place
  // after the sign.
  read.end = pos;
  size_t at = pos;
  bool negative = false;
  if (at < text.size() && (text[at] == Unit('+') || text[at] == Unit('-'))) negative = text[at++] == Unit('-');
  if (at >= text.size() || text[at] < Unit('0') || text[at] > Unit('9')) return read;
  // Accumulated toward the sign's own limit, so that the most negative value is reachable.
  const int64_t limit = negative ? (minimum < 0 ? minimum : 0) : (maximum > 0 ? maximum : 0);
  int64_t value = 0;
  for (; at < text.size() && text[at] >= Unit('0') && text[at] <= Unit('9'); ++at) {
    // Digits past the limit are still consumed, so end lies after the whole number and the caller
    // does not take its tail for new text.
    if (read.saturated) continue;
    const int digit = static_cast<int>(text[at] - Unit('0'));
    // Tests before multiplying, so value cannot overflow. With limit 2147483647 and value
    // 214748364, digit 7 passes since (limit - 7) / 10 is 214748364, while digit 8 gives 214748363
    // and saturates.
    if (negative ? value < (limit + digit) / 10 : value > (limit - digit) / 10) {
      read.saturated = true;
      value = limit;
      continue;
    }
    value = value * 10 + (negative ? -digit : digit);
  }
  // A range that excludes zero still bounds what was read.
  if (value < minimum || value > maximum) {
    // Also catches a single digit beyond a small limit: with maximum 3, "5" passes the loop's test
    // because (3 - 5) / 10 truncates to 0, and is clamped to 3 here.
    read.saturated = true;
    value = value < minimum ? minimum : maximum;
  }
  read.found = true;
  read.value = value;
  read.end = at;
  return read;
}

}  // namespace

std::u16string utf8ToWide(std::string_view bytes) {
  // Measure first, then fill a result of exactly that size.
  size_t units = 0;
  // Code points from U+10000 up take a surrogate pair, hence two units.
  for (size_t i = 0; i < bytes.size();) units += decodeUtf8(bytes, i) >= 0x10000 ? 2 : 1;
  std::u16string wide(units, u'\0');
  char16_t* out = wide.data();
  for (size_t i = 0; i < bytes.size();) {
    const char32_t code = decodeUtf8(bytes, i);
    if (code >= 0x10000) {
      *out++ = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(code);
    }
  }
  return wide;
}

std::string wideToUtf8(std::u16string_view text) {
  size_t length = 0;
  // An unpaired surrogate counts as three bytes, the size of the U+FFFD that replaces it.
  for (size_t i = 0; i < text.size();) length += utf8Length(decodeUtf16(text, i));
  std::string bytes(length, '\0');
  char* out = bytes.data();
  for (size_t i = 0; i < text.size();) out = putUtf8(decodeUtf16(text, i), out);
  return bytes;
}

std::string toLowerAscii(std::string_view text) { return mapUnits<std::string>(text, lowerAscii); }
std::u16string toLowerAscii(std::u16string_view text) { return mapUnits<std::u16string>(text, lowerAscii); }
std::string toUpperAscii(std::string_view text) { return mapUnits<std::string>(text, upperAscii); }
std::u16string toUpperAscii(std::u16string_view text) { return mapUnits<std::u16string>(text, upperAscii); }

std::string lowerHex(std::string_view bytes) { return hexOf(bytesOf(bytes), bytes.size(), LowerDigits); }
std::string upperHex(std::string_view bytes) { return hexOf(bytesOf(bytes), bytes.size(), UpperDigits); }
std::string upperHex(const unsigned char* bytes, size_t size) { return hexOf(bytes, size, UpperDigits); }
std::string lowerHex(const unsigned char* bytes, size_t size) { return hexOf(bytes, size, LowerDigits); }

LeadingInteger readLeadingInteger(std::string_view text, size_t pos, int64_t minimum, int64_t maximum) {
  return readInteger(text, pos, minimum, maximum);
}
LeadingInteger readLeadingInteger(std::u16string_view text, size_t pos, int64_t minimum, int64_t maximum) {
  return readInteger(text, pos, minimum, maximum);
}

std::string repairUtf8(std::string_view bytes) {
  size_t length = 0;
  // Validity is tracked apart from length, since equal lengths prove nothing: the truncated run F0
  // 9F 98 is three bytes, as is its replacement.
  bool valid = true;
  for (size_t i = 0; i < bytes.size();) {
    const size_t from = i;
    const char32_t code = decodeUtf8(bytes, i);
    // A malformed run also decodes to U+FFFD; only the character's own three bytes are kept.
    valid = valid && (code != Replacement || bytes.substr(from, i - from) == "\xEF\xBF\xBD");
    length += utf8Length(code);
  }
  if (valid) return std::string(bytes);
  std::string repaired(length, '\0');
  char* out = repaired.data();
  for (size_t i = 0; i < bytes.size();) out = putUtf8(decodeUtf8(bytes, i), out);
  return repaired;
}

std::u16string trimSpaces(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && isWhiteSpace(text[begin])) ++begin;
  while (end > begin && isWhiteSpace(text[end - 1])) --end;
  // For text that is all white space, begin has reached end and the result is empty; begin never
  // passes end, so the difference cannot wrap.
  return std::u16string(text.substr(begin, end - begin));
}

std::string percentEncode(std::string_view bytes) {
  std::string encoded;
  // The worst case is three characters for each byte, so appending does not reallocate.
  encoded.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Explicit ranges rather than isalnum, whose answer depends on the locale. Bytes from 0x80 up
    // fail them all, so a Cyrillic letter becomes two escapes.
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += upperHex(&byte, 1);
    }
  }
  return encoded;
}

bool containsNoCase(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > haystack.size()) return false;
  // Every start is tried in turn, so a partial match hides nothing: for "AAB" in "aaab", start 0
  // fails at the third character and start 1 matches. The cost can reach the product of both
  // lengths.
  for (size_t start = 0; start + needle.size() <= haystack.size(); ++start) {
    size_t k = 0;
    while (k < needle.size() && lowerAscii(haystack[start + k]) == lowerAscii(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

}  // namespace tavenor
