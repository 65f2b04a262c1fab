#include "terminal/terminal_values.h"

#include <gtest/gtest.h>

namespace tavenor {
namespace {

TEST(TerminalValuesTest, CardNumbersShowAtMostSixAndFourDigits) {
  const struct {
    const char* sent;
    const char* shown;
  } cases[] = {
      {"4400123412341234", "440012******1234"},
      {"4400 1234 1234 1234", "4400 12** **** 1234"},
      {"4400****0001", "4400****0001"},
      {"440012******1234", "440012******1234"},
      {"1234567890", "1234567890"},
      {"12345678901", "123456*8901"},
      {"4400123412341234567", "440012*********4567"},
      {"", ""},
      {"QR", "QR"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskCardNumber(c.sent), c.shown) << c.sent;
}

TEST(TerminalValuesTest, LongTextsAreCutOnACharacterBoundary) {
  EXPECT_EQ(limitText("short", 10), "short");
  EXPECT_EQ(limitText("abcdefghijk", 10), "abcdefg...");
  // Cyrillic letters are two bytes: the cut never splits one.
  EXPECT_EQ(limitText("\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3\xD0\xB4\xD0\xB5", 10), "\xD0\xB0\xD0\xB1\xD0\xB2...");
  EXPECT_EQ(limitText(std::string(100000, 'x')).size(), MaxTerminalTextBytes);
}

}  // namespace
}  // namespace tavenor
