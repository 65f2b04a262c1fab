// Cross-checks the locale-free number text against the C library's own "C"-locale conversions.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <random>

#include <gtest/gtest.h>

#include "base/text.h"

namespace tavenor {
namespace {

// Owns one "C" locale object for strtod_l, which keeps the expected values independent of the
// process locale; the destructor frees it when the test ends.
class CLocale {
 public:
  CLocale() : locale_(newlocale(LC_ALL_MASK, "C", nullptr)) {}
  ~CLocale() { freelocale(locale_); }
  locale_t get() const { return locale_; }

 private:
  locale_t locale_;
};

// When nothing converts, strtod_l leaves end at the start of the text, so the expected count is 0,
// which is also what parseCNumber returns for no number.
void expectSameAsStrtod(const std::string& text, locale_t c) {
  char* end = nullptr;
  const double expected = strtod_l(text.c_str(), &end, c);
  double value = 0;
  const size_t consumed = parseCNumber(text, value);
  EXPECT_EQ(consumed, size_t(end - text.c_str())) << text;
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(value)) << text;
  } else {
    // Comparing bytes also tells -0 from 0, which == would not: "-1e-330" underflows and must keep
    // its minus sign.
    EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << " " << value;
  }
}

TEST(NumberAgainstLibc, ParsesLikeStrtod) {
  CLocale c;
  // Some texts sit on either side of a rounding limit: 2.4703282292062327e-324 is just under half
  // the smallest subnormal and gives 0, the next is just over and gives that subnormal. Likewise
  // 0x1.fffffffffffff8p1023 is a tie that rounds to infinity, while the variant ending in 7 stays
  // finite.
  const char* fixed[] = {"1e309",
                         "-1e-330",
                         "2.4703282292062327e-324",
                         "2.4703282292062328e-324",
                         "0x1.fffffffffffff8p1023",
                         "0x1.fffffffffffff7p1023",
                         "179769313486231580793728971405301e276",
                         "0x0.0000000000001p-1022",
                         "0x1P+",
                         "1.e5",
                         ".e5",
                         "0e",
                         "Nan(",
                         "nan()",
                         "infinit",
                         "0x1.p",
                         " +.5e-1x",
                         "000000000000000000000000001"};
  for (const char* text : fixed) expectSameAsStrtod(text, c.get());

  std::mt19937_64 random(12345);
  // 40 of the 53 characters are digits, so digit runs are common and marks still land in odd
  // places; the -1 below leaves out the terminating NUL.
  const char alphabet[] = "0123456789012345678901234567890123456789.eE+-xXpPaAfF";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const size_t length = 1 + random() % 24;
    for (size_t k = 0; k < length; ++k) text += alphabet[random() % (sizeof alphabet - 1)];
    expectSameAsStrtod(text, c.get());
  }
  for (int round = 0; round < 20000; ++round) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", int(1 + random() % 17),
                  std::ldexp(double(random() >> 11), int(random() % 200) - 100));
    expectSameAsStrtod(text, c.get());
  }
}

TEST(NumberAgainstLibc, FormatsLikePrintf) {
  std::mt19937_64 random(54321);
  for (int round = 0; round < 20000; ++round) {
    double value;
    const uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    // Even rounds keep the raw bits, which can also be subnormal, infinite or NaN; odd rounds take
    // a 53-bit integer scaled by 2^-80 to 2^39.
    if (round % 2) value = std::ldexp(double(random() >> 11), int(random() % 120) - 80);
    if (round % 4 == 1) value = std::round(value * 8) / 8;  // exact halves and quarters
    char expected[400];
    std::snprintf(expected, sizeof expected, "%f", value);
    EXPECT_EQ(formatFixed6(value), expected);
    std::snprintf(expected, sizeof expected, "%g", value);
    EXPECT_EQ(formatGeneral(value), expected);
    std::snprintf(expected, sizeof expected, "%.0f", value);
    EXPECT_EQ(formatWhole(value), expected);
  }
}

}  // namespace
}  // namespace tavenor
