// Number text in the "C" convention whatever LC_NUMERIC says. std::from_chars and std::to_chars
// never consult the locale and are defined by C++ to match strtod and printf of the "C" locale, so
// only what they leave out of strtod's grammar (white space, "+", the "0x" prefix, the values of
// out-of-range numbers) is handled here.
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "base/text.h"

// libstdc++ before GCC 11 (Debian 11's GCC 10, which builds the portable Linux release) has no
// floating-point from_chars/to_chars. There the same two conversions go through strtod_l and
// printf under a "C" locale object, which C++ defines them to match; the fallback is also built
// with the current compiler for its tests (TAVENOR_NUMBER_FALLBACK).
#if !defined(_WIN32) && (!defined(__cpp_lib_to_chars) || defined(TAVENOR_NUMBER_FALLBACK))
#define TAVENOR_CHARCONV_FALLBACK 1
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>
#endif

namespace tavenor {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The powers of ten that doubles hold exactly.
constexpr double ExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr uint64_t LargestExactMantissa = uint64_t(1) << 53;

// Appends the digits at p to mantissa and advances p past them; false as soon as the mantissa
// passes 2^53, which also keeps it far from wrapping.
bool readDigits(const char*& p, const char* end, uint64_t& mantissa) {
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned('0');
    if (digit > 9) break;
    mantissa = mantissa * 10 + digit;
    if (mantissa > LargestExactMantissa) return false;
  }
  return true;
}

// Plain decimals (digits, an optional fraction, an optional exponent) whose digits fit in 53 bits
// and whose power of ten is at most 22 either way. Both are then exact doubles, so one
// multiplication or division rounds once, correctly, to the value strtod gives too. Nearly every
// number in terminal replies and our own files is of this kind. Where doubles are computed in a
// wider format (x87) that single rounding is not guaranteed, and the general conversion does all.
bool parsePlainDecimal(const char* begin, const char* end, const char*& stop, double& value) {
  if (FLT_EVAL_METHOD != 0) return false;
  const char* p = begin;
  uint64_t mantissa = 0;
  if (!readDigits(p, end, mantissa)) return false;
  const bool integerDigits = p != begin;
  if (p < end && (*p | 0x20) == 'x') return false;  // a hexadecimal prefix, or "0" before an x
  int64_t scale = 0;
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    if (!readDigits(p, end, mantissa)) return false;
    if (!integerDigits && p == fraction) return false;
    scale = -int64_t(p - fraction);
  } else if (!integerDigits) {
    return false;
  }
  if (p < end && (*p | 0x20) == 'e') {
    // An exponent mark without digits after it is not part of the number.
    const char* q = p + 1;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
    if (q < end && isDigit(*q)) {
      int64_t exponent = 0;
      for (; q < end && isDigit(*q); ++q) {
        if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
      }
      scale += negative ? -exponent : exponent;
      p = q;
    }
  }
  if (mantissa == 0) {
    value = 0;
  } else if (scale >= 0 && scale <= 22) {
    value = double(mantissa) * ExactPowersOfTen[scale];
  } else if (scale < 0 && scale >= -22) {
    value = double(mantissa) / ExactPowersOfTen[-scale];
  } else {
    return false;
  }
  stop = p;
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
      if (*p != '0')
        seenSignificant = true;
      else if (magnitude > -(int64_t(1) << 40))
        magnitude -= digitWeight;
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

// Where a hexadecimal number whose digits (or point) start at p ends in strtod's grammar: digits,
// an optional fraction, and an exponent only when a digit follows the "p" and optional sign.
// libstdc++ 12 reads "0x1p+-5" as 2^-5 where strtod stops before the "p", so its hexadecimal
// reading is held to this extent. (Its decimal reading follows the grammar.)
const char* hexNumberEnd(const char* p, const char* end) {
  while (p < end && isHexDigit(*p)) ++p;
  if (p < end && *p == '.') {
    for (++p; p < end && isHexDigit(*p); ++p) {
    }
  }
  if (p < end && (*p | 0x20) == 'p') {
    const char* q = p + 1;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    if (q < end && isDigit(*q)) {
      while (q < end && isDigit(*q)) ++q;
      p = q;
    }
  }
  return p;
}

struct FromCharsOutcome {
  const char* ptr;
  std::errc ec;
};

#ifdef TAVENOR_CHARCONV_FALLBACK
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

// std::from_chars for doubles: general (decimal, inf, nan) or hexadecimal digits without "0x".
FromCharsOutcome fromChars(const char* begin, const char* end, double& value, bool hex) {
  const std::string text = (hex ? "0x" : "") + std::string(begin, end);
  char* stop = nullptr;
  errno = 0;
  const double result = strtod_l(text.c_str(), &stop, cLocale());
  const size_t used = static_cast<size_t>(stop - text.c_str());
  if (used <= (hex ? 2u : 0u)) return {begin, std::errc::invalid_argument};
  const char* ptr = begin + (used - (hex ? 2 : 0));
  // Like from_chars: only a result that left the range (infinite or zero) is out of range; a
  // subnormal result is a value.
  if (errno == ERANGE && (std::isinf(result) || result == 0)) return {ptr, std::errc::result_out_of_range};
  value = result;
  return {ptr, std::errc()};
}

// std::to_chars with a precision: exactly printf's %.*f or %.*g in the "C" locale.
std::string formatWith(double value, std::chars_format format, int precision) {
  char buffer[400];
  const locale_t previous = uselocale(cLocale());
  const int size =
      std::snprintf(buffer, sizeof buffer, format == std::chars_format::fixed ? "%.*f" : "%.*g", precision, value);
  uselocale(previous);
  return std::string(buffer, size > 0 ? static_cast<size_t>(size) : 0);
}
#else
FromCharsOutcome fromChars(const char* begin, const char* end, double& value, bool hex) {
  const auto outcome = std::from_chars(begin, end, value, hex ? std::chars_format::hex : std::chars_format::general);
  return {outcome.ptr, outcome.ec};
}
#endif

// Converts [begin, end) without sign; stop is where the number ended (begin when none).
bool parseUnsigned(const char* begin, const char* end, const char*& stop, double& value) {
  if (begin == end) return false;
  const char first = *begin;
  if (!isDigit(first) && first != '.' && (first | 0x20) != 'i' && (first | 0x20) != 'n') {
    return false;  // from_chars would take a second sign here, strtod does not
  }
  if (parsePlainDecimal(begin, end, stop, value)) return true;
  bool hex = false;
  const char* digits = begin;
  if (first == '0' && end - begin >= 2 && (begin[1] | 0x20) == 'x') {
    const char* after = begin + 2;
    const bool mantissa =
        after < end && (isHexDigit(*after) || (*after == '.' && after + 1 < end && isHexDigit(after[1])));
    if (mantissa) {
      hex = true;
      digits = after;
    }
  }
  const char* const limit = hex ? hexNumberEnd(digits, end) : end;
  double result = 0;
  const auto outcome = fromChars(digits, limit, result, hex);
  if (outcome.ec == std::errc::invalid_argument) return false;
  if (outcome.ec == std::errc::result_out_of_range) {
    result = outOfRangeIsLarge(digits, outcome.ptr, hex) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  stop = outcome.ptr;
  value = result;
  return true;
}

#ifndef TAVENOR_CHARCONV_FALLBACK
std::string formatWith(double value, std::chars_format format, int precision) {
  // Room for the 309 integer digits of the largest double, a sign, a point and the fraction.
  char buffer[400];
  const auto outcome = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  return std::string(buffer, outcome.ptr);
}
#endif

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

std::string formatGeneral(double value) { return formatWith(value, std::chars_format::general, 6); }

std::string formatWhole(double value) { return formatWith(value, std::chars_format::fixed, 0); }

}  // namespace tavenor
