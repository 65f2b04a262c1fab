/*
 * Holds parseCNumber and the three format functions to literal results, with no C library as
 * reference. A table drives most parsing checks, and texts too long to write out are built in the
 * test body. Formatting has its own table, with one row for all three functions. The last test
 * repeats a few conversions, and one through parseJson, under a comma-decimal locale; that locale
 * is process-wide state, so the test must put the old one back.
 */
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"

namespace tavenor {
namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// consumed counts from the start of text, with leading white space and the sign included; 0 means
// no number was found, and value is then 0.
struct ParseCase {
  const char* text;
  size_t consumed;
  double value;
};

// What C's strtod reads in the "C" locale, written out so that Windows is held to the same.
const ParseCase ParseCases[] = {
    {"", 0, 0},
    {"abc", 0, 0},
    {"-", 0, 0},
    {"+", 0, 0},
    {".", 0, 0},
    {"--1", 0, 0},
    {"+-1", 0, 0},
    {" \t\n\v\f\r42", 8, 42},
    {"42", 2, 42},
    {"+1", 2, 1},
    {"-0.5", 4, -0.5},
    {"007", 3, 7},
    {".5", 2, 0.5},
    {"5.", 2, 5},
    {"1e3", 3, 1000},
    {"1E+3x", 4, 1000},
    {"1e", 1, 1},
    {"1e+", 1, 1},
    {"2.5e-3", 6, 0.0025},
    {"12,5", 2, 12},
    {"123456789012345", 15, 123456789012345.0},
    {"1234567890123456789", 19, 1234567890123456789.0},
    {"9007199254740993", 16, 9007199254740992.0},  // ties to even
    {"0.1", 3, 0.1},
    {"0x1F", 4, 31},
    {"-0X1f", 5, -31},
    {"0x1.8p3", 7, 12},
    {"0x.8", 4, 0.5},
    {"0x1p", 3, 1},
    {"0xDEp+-7450", 4, 222},  // a sign pair is no exponent
    {"123456789012345678e+-5", 18, 123456789012345678.0},
    {"0x", 1, 0},
    {"0xg", 1, 0},
    {"0x.p1", 1, 0},
    {"inf", 3, Inf},
    {"-Infinity", 9, -Inf},
    {"infin", 3, Inf},
    {"INF", 3, Inf},
    {"1e400", 5, Inf},
    {"-1e400", 6, -Inf},
    {"1e-400", 6, 0},
    {"4.9e-324", 8, 4.9406564584124654e-324},
    {"1.7976931348623157e308", 22, 1.7976931348623157e308},
    {"0x1p-1075", 9, 0},
    {"0x1p1024", 8, Inf},
};

TEST(ParseCNumber, ReadsTheLongestPrefixStrtodAccepts) {
  for (const auto& c : ParseCases) {
    // Starting from -1 shows that parseCNumber stores 0 even when it finds no number.
    double value = -1;
    EXPECT_EQ(parseCNumber(c.text, value), c.consumed) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
  }
  double value = 0;
  EXPECT_EQ(parseCNumber("-0", value), 2u);
  EXPECT_TRUE(std::signbit(value));
  EXPECT_EQ(parseCNumber("nan(x_1)z", value), 8u);
  EXPECT_TRUE(std::isnan(value));
  EXPECT_EQ(parseCNumber("-NAN", value), 4u);
  EXPECT_TRUE(std::isnan(value) && std::signbit(value));
  // Out of range only through the count of digits, with no exponent to tell.
  const std::string tiny = "0." + std::string(340, '0') + "1";
  // This is 1e-341, below the smallest subnormal: the 340 zeros after the point must count
  // downwards for the result to be 0.
  EXPECT_EQ(parseCNumber(tiny, value), tiny.size());
  EXPECT_EQ(value, 0);
  const std::string huge = "1" + std::string(320, '0') + "e-1";
  // The exponent's sign alone would point the wrong way: 321 integer digits less 1 still leave
  // 1e319, above the double range.
  EXPECT_EQ(parseCNumber(huge, value), huge.size());
  EXPECT_EQ(value, Inf);
  // The view's end is respected: nothing beyond it is read.
  EXPECT_EQ(parseCNumber(std::string_view("12345", 3), value), 3u);
  EXPECT_EQ(value, 123);
}

TEST(FormatNumber, PrintsLikeTheCLocale) {
  // Exact ties go to the even digit: 0.5 gives "0", 2.5 gives "2" and 123456.5 at six digits gives
  // "123456". The general form turns to an exponent below 1e-4 or once six digits cannot hold the
  // integer part. A null text skips that comparison.
  struct Case {
    double value;
    const char* fixed6;
    const char* general;
    const char* whole;
  } cases[] = {
      {0, "0.000000", "0", "0"},
      {-0.0, "-0.000000", "-0", "-0"},
      {0.5, "0.500000", "0.5", "0"},
      {2.5, "2.500000", "2.5", "2"},
      {-3.14159265, "-3.141593", "-3.14159", "-3"},
      {1e16, "10000000000000000.000000", "1e+16", "10000000000000000"},
      {8999999999999999.0, "8999999999999999.000000", "9e+15", "8999999999999999"},
      {123456.5, "123456.500000", "123456", "123456"},
      {1234567, "1234567.000000", "1.23457e+06", "1234567"},
      {0.0001, "0.000100", "0.0001", "0"},
      {0.00001, "0.000010", "1e-05", "0"},
      {1e300, nullptr, "1e+300", nullptr},
      {Inf, "inf", "inf", "inf"},
      {-Inf, "-inf", "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    if (c.fixed6) {
      EXPECT_EQ(formatFixed6(c.value), c.fixed6);
    }
    EXPECT_EQ(formatGeneral(c.value), c.general);
    if (c.whole) {
      EXPECT_EQ(formatWhole(c.value), c.whole);
    }
  }
  EXPECT_EQ(formatWhole(1e300).size(), 301u);
  EXPECT_EQ(formatGeneral(std::nan("")), "nan");
}

// A host may switch LC_NUMERIC to a comma-decimal locale; nothing here may notice.
TEST(NumberText, IgnoresTheProcessLocale) {
  const char* names[] = {"ru_RU.UTF-8", "de_DE.UTF-8", "Russian_Russia.1251", "German_Germany.1252", "ru-RU", "de-DE"};
  // The string is copied because later setlocale calls may overwrite the one returned here.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  bool comma = false;
  for (const char* name : names) {
    if (std::setlocale(LC_ALL, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      comma = true;
      break;
    }
  }
  if (!comma) {
    // A name may have been accepted without giving a comma, so the locale is restored before the
    // skip leaves the test.
    std::setlocale(LC_ALL, saved.c_str());
    GTEST_SKIP() << "no comma-decimal locale installed";
  }
  double value = 0;
  EXPECT_EQ(parseCNumber("12.75", value), 5u);
  EXPECT_EQ(value, 12.75);
  EXPECT_EQ(parseCNumber("12,75", value), 2u);
  EXPECT_EQ(formatFixed6(12.75), "12.750000");
  EXPECT_EQ(formatGeneral(0.5), "0.5");
  JsonValue document;
  EXPECT_TRUE(parseJson("[0.25]", document));
  EXPECT_EQ(document.elements.at(0).number, 0.25);
  // The checks above use EXPECT, which does not return on failure, so a failed one still gets to
  // this restore.
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace tavenor
