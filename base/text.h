// Text helpers. Wide text is UTF-16 (std::u16string) on every OS; byte text is UTF-8
// (std::string). No helper fails: what cannot be converted becomes U+FFFD. All are thread-safe
// and independent of the process locale.
#pragma once

#include <string>
#include <string_view>

namespace tavenor {

// UTF-8 to UTF-16. Each malformed sequence becomes U+FFFD; embedded zero bytes are kept.
std::u16string utf8ToWide(std::string_view bytes);
// UTF-16 to UTF-8. An unpaired surrogate becomes EF BF BD. No byte-order mark.
std::string wideToUtf8(std::u16string_view text);
// Folds only A..Z to a..z; every other unit is unchanged.
std::u16string toLowerAscii(std::u16string_view text);
// Removes white space (U+0009..U+000D, U+0020, U+0085, U+00A0 and Unicode spaces) from both ends.
std::u16string trimSpaces(std::u16string_view text);
// Percent-encodes every byte but A-Z a-z 0-9 - . _ ~ with upper-case hex; a space is %20.
std::string percentEncode(std::string_view bytes);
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
