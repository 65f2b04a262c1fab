// Text helpers. Wide text is UTF-16 (std::u16string) on every OS; byte text is UTF-8
// (std::string). No helper fails: what cannot be converted becomes U+FFFD. All are thread-safe
// and independent of the process locale.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tavenor {

// UTF-8 to UTF-16. Each malformed sequence becomes U+FFFD; embedded zero bytes are kept.
std::u16string utf8ToWide(std::string_view bytes);
// UTF-16 to UTF-8. An unpaired surrogate becomes EF BF BD. No byte-order mark.
std::string wideToUtf8(std::u16string_view text);
// The same text as valid UTF-8: each malformed sequence becomes EF BF BD exactly as utf8ToWide
// reads it, so that wideToUtf8(utf8ToWide(bytes)) == repairUtf8(bytes) without the detour.
std::string repairUtf8(std::string_view bytes);
// ASCII case: only A..Z and a..z change; every other byte or unit, Cyrillic included, is kept.
// Case-insensitive names in our own protocol and settings are ASCII, so nothing locale-aware is
// wanted here.
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
inline char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }
inline char16_t upperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }
std::string toLowerAscii(std::string_view text);
std::u16string toLowerAscii(std::u16string_view text);
std::string toUpperAscii(std::string_view text);
std::u16string toUpperAscii(std::u16string_view text);
// Removes white space (U+0009..U+000D, U+0020, U+0085, U+00A0 and Unicode spaces) from both ends.
std::u16string trimSpaces(std::u16string_view text);
// Percent-encodes every byte but A-Z a-z 0-9 - . _ ~ with upper-case hex; a space is %20.
std::string percentEncode(std::string_view bytes);
// Two hexadecimal digits per byte, high nibble first.
std::string lowerHex(const unsigned char* bytes, size_t size);
std::string upperHex(const unsigned char* bytes, size_t size);
std::string lowerHex(std::string_view bytes);
std::string upperHex(std::string_view bytes);

// An optional sign and the decimal digits after it, read from text[pos]. White space is not
// skipped: what may come before the number differs between callers, who skip it themselves.
// The value saturates at minimum and maximum (saturated says so), like strtoll at its limits.
struct LeadingInteger {
  bool found = false;      // a digit followed the sign; otherwise value is 0 and end is pos
  bool saturated = false;  // the digits went past a limit and value is that limit
  int64_t value = 0;
  size_t end = 0;  // the position after the last digit read
};
LeadingInteger readLeadingInteger(std::string_view text, size_t pos = 0,
                                  int64_t minimum = std::numeric_limits<int64_t>::min(),
                                  int64_t maximum = std::numeric_limits<int64_t>::max());
LeadingInteger readLeadingInteger(std::u16string_view text, size_t pos = 0,
                                  int64_t minimum = std::numeric_limits<int64_t>::min(),
                                  int64_t maximum = std::numeric_limits<int64_t>::max());

// Whether needle occurs in haystack, folding only ASCII letters. An empty needle always does.
bool containsNoCase(std::string_view haystack, std::string_view needle);

// Locale-independent number text ("." is always the decimal separator).
// Reads the longest prefix of text that C's strtod in the "C" locale accepts (leading white space
// skipped, sign, decimal, exponent, hexadecimal, inf and nan spellings). Returns the number of
// bytes consumed (0 when no number could be read; value is then 0).
size_t parseCNumber(std::string_view text, double& value);
// printf("%f"), printf("%g") and printf("%.0f") of the "C" locale.
std::string formatFixed6(double value);
std::string formatGeneral(double value);
std::string formatWhole(double value);

}  // namespace tavenor
