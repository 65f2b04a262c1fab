#include "base/redaction.h"

#include <gtest/gtest.h>

namespace tavenor {
namespace {

TEST(RedactionTest, CardTextShowsAtMostSixAndFourDigits) {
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
  for (const auto& c : cases) EXPECT_EQ(maskCardText(c.sent), c.shown) << c.sent;
}

}  // namespace
}  // namespace tavenor
