#include "base/redaction.h"

#include <gtest/gtest.h>

#include "base/text.h"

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

// The one rule for the log, the bundle and the doctor's report: card numbers however they are
// written, tokens wherever they are named, and the secrets the caller knows of.
TEST(RedactionTest, TextThatLeavesTheMachine) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"card 4111111111111111 ok", "card 411111******1111 ok"},
      {"card 4111 1111 1111 1111 ok", "card 4111 11** **** 1111 ok"},
      {"card 4111-1111-1111-1111", "card 4111-11**-****-1111"},
      {"amex 3714 496353 98431", "amex 3714 49**** *8431"},
      {"4111 1111 1111 1111 2025-03-01", "4111 11** **** 1111 2025-03-01"},
      {"{\"card\":\"5500 0000 0000 0004\"}", "{\"card\":\"5500 00** **** 0004\"}"},
      // Numbers that only look long with their neighbours stay: a date and time, an amount, a
      // phone number, two dashes or a blank and a dash between groups.
      {"2025-03-01 14:05:09 1500 ₸", "2025-03-01 14:05:09 1500 ₸"},
      {"+7 701 234 56 78", "+7 701 234 56 78"},
      {"4111--1111--1111--1111", "4111--1111--1111--1111"},
      {"12345678901234567890123", "12345678901234567890123"},
      {"/tmp/tavenor-test-902069123-1234560765/x", "/tmp/tavenor-test-902069123-1234560765/x"},
      {"1-4400430212345678", "1-440043******5678"},
      {"/v2/revoke?name=K1&refreshToken=r3fr-esh%2B&x=1", "/v2/revoke?name=K1&refreshToken=***&x=1"},
      {"accesstoken: abc.def\r\nterminalId: 7", "accesstoken: ***\r\nterminalId: 7"},
      {"{\"accessToken\":\"tok\",\"RefreshToken\" : \"tok2\"}", "{\"accessToken\":\"***\",\"RefreshToken\" : \"***\"}"},
      {"accessToken is missing", "accessToken is missing"},
      {"{\"accessToken\":true,\"refreshToken\":false}", "{\"accessToken\":true,\"refreshToken\":false}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redactText(c.text), c.shown) << c.text;
    EXPECT_EQ(redactText(std::u16string_view(utf8ToWide(c.text))), utf8ToWide(c.shown)) << c.text;
  }
  EXPECT_EQ(redactText("a sEcr3t-token and sEcr3t-token-longer, abc", {"abc", "sEcr3t-token", "sEcr3t-token-longer"}),
            "a *** and ***, abc");
}

}  // namespace
}  // namespace tavenor
