// Number text in the "C" convention whatever LC_NUMERIC says. std::from_chars and std::to_chars
// never consult the locale and are defined by C++ to match strtod and printf of the "C" locale, so
// only what they leave out of strtod's grammar (white space, "+", the "0x" prefix, the values of
// out-of-range numbers) is handled here.
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "base/text.h"

namespace tavenor {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Plain integers of up to 15 digits followed by nothing that continues a number are exact as
// doubles; most numbers in terminal replies and our own files are of this kind.
bool parsePlainInteger(const char* begin, const char* end, const char*& stop, double& value) {
  const char* p = begin;
  uint64_t whole = 0;
  while (p < end && isDigit(*p) && p - begin < 16) whole = whole * 10 + uint64_t(*p++ - '0');
  const size_t digits = size_t(p - begin);
  if (digits == 0 || digits > 15) return false;
  if (p < end && (*p == '.' || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X')) return false;
  stop = p;
  value = double(whole);
  return true;
}

// Whether an out-of-range number lies above the double range (true) or below it (false): the
// position of its leading significant digit plus its exponent, in the radix's own unit. The
// range is so far from 1 that this rough measure always has the right sign.
bool outOfRangeIsLarge(const char* begin, const char* end, bool hex) {
  const int digitWeight = hex ? 4 : 1;
  const char exponentMark = hex ? 'p' : 'e';
  const char* p = begin;
  int64_t magnitude = 0;
  bool seenSignificant = false;
  for (; p < end && (hex ? isHexDigit(*p) : isDigit(*p)); ++p) {
    if (*p != '0') seenSignificant = true;
    if (seenSignificant && magnitude < (int64_t(1) << 40)) magnitude += digitWeight;
  }
  if (p < end && *p == '.') {
    for (++p; p < end && (hex ? isHexDigit(*p) : isDigit(*p)); ++p) {
      if (seenSignificant) continue;
      if (*p != '0') seenSignificant = true;
      else if (magnitude > -(int64_t(1) << 40)) magnitude -= digitWeight;
    }
  }
  if (p < end && (*p | 0x20) == exponentMark) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t exponent = 0;
    for (; p < end && isDigit(*p); ++p) {
      if (exponent < (int64_t(1) << 40)) exponent = exponent * 10 + (*p - '0');
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude > 0;
}

// Converts [begin, end) without sign; stop is where the number ended (begin when none).
bool parseUnsigned(const char* begin, const char* end, const char*& stop, double& value) {
  if (begin == end) return false;
  const char first = *begin;
  if (!isDigit(first) && first != '.' && (first | 0x20) != 'i' && (first | 0x20) != 'n') {
    return false;  // from_chars would take a second sign here, strtod does not
  }
  if (parsePlainInteger(begin, end, stop, value)) return true;
  bool hex = false;
  const char* digits = begin;
  if (first == '0' && end - begin >= 2 && (begin[1] | 0x20) == 'x') {
    const char* after = begin + 2;
    const bool mantissa = after < end && (isHexDigit(*after) ||
                                          (*after == '.' && after + 1 < end && isHexDigit(after[1])));
    if (mantissa) {
      hex = true;
      digits = after;
    }
  }
  double result = 0;
  const auto outcome = std::from_chars(digits, end, result,
                                       hex ? std::chars_format::hex : std::chars_format::general);
  if (outcome.ec == std::errc::invalid_argument) return false;
  if (outcome.ec == std::errc::result_out_of_range) {
    result = outOfRangeIsLarge(digits, outcome.ptr, hex) ? std::numeric_limits<double>::infinity()
                                                        : 0.0;
  }
  stop = outcome.ptr;
  value = result;
  return true;
}

std::string formatWith(double value, std::chars_format format, int precision) {
  // Room for the 309 integer digits of the largest double, a sign, a point and the fraction.
  char buffer[400];
  const auto outcome = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  return std::string(buffer, outcome.ptr);
}

}  // namespace

size_t parseCNumber(std::string_view text, double& value) {
  value = 0;
  const char* const start = text.data();
  const char* const end = start + text.size();
  const char* p = start;
  while (p < end && isCSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* stop = p;
  double magnitude = 0;
  if (!parseUnsigned(p, end, stop, magnitude)) return 0;
  value = negative ? -magnitude : magnitude;
  return size_t(stop - start);
}

std::string formatFixed6(double value) { return formatWith(value, std::chars_format::fixed, 6); }

std::string formatGeneral(double value) {
  return formatWith(value, std::chars_format::general, 6);
}

std::string formatWhole(double value) { return formatWith(value, std::chars_format::fixed, 0); }

}  // namespace tavenor
