#include "terminal/payment_method.h"

#include <gtest/gtest.h>

namespace tavenor {
namespace {

// What each name the terminal may report becomes everywhere it is used.
TEST(PaymentMethodTest, EachNameHasItsPrefixFieldAndCardText) {
  struct Case {
    const char* name;
    PaymentMethod method;
    const char* prefix;
    const char* field;
    const char* cardText;
  } cases[] = {
      {"card", PaymentMethod::Card, "CARD", "rrn", "card"},
      {"qr", PaymentMethod::Qr, "QR", "orderNumber", "QR"},
      {"alaqan", PaymentMethod::Alaqan, "ALAQAN", "orderNumber", "ALAQAN"},
      // Names are matched exactly; the terminal's word is lower-cased before it gets here.
      {"Card", PaymentMethod::Other, "QR", "orderNumber", "card"},
      {"sbp", PaymentMethod::Other, "QR", "orderNumber", "SBP"},
      {"", PaymentMethod::Other, "QR", "orderNumber", ""},
  };
  for (const Case& c : cases) {
    const PaymentMethod method = paymentMethodNamed(c.name);
    EXPECT_EQ(method, c.method) << c.name;
    EXPECT_EQ(referencePrefix(method), c.prefix) << c.name;
    EXPECT_EQ(transactionField(method), c.field) << c.name;
    EXPECT_EQ(methodCardText(c.name), c.cardText) << c.name;
    if (method != PaymentMethod::Other) {
      EXPECT_EQ(methodName(method), c.name);
      // A reference built with the prefix reads back as the same method.
      size_t length = 0;
      EXPECT_EQ(methodOfReference(std::string(c.prefix) + "7", length), method) << c.name;
      EXPECT_EQ(length, std::string(c.prefix).size()) << c.name;
    }
  }
  EXPECT_EQ(methodName(PaymentMethod::Other), "");
}

}  // namespace
}  // namespace tavenor
