/*
 * Checks the rules of the card operations by direct calls, with no terminal traffic: which amounts
 * are accepted, how reference numbers are built and taken apart, what a payment reports, and when
 * an emergency cancel is refused. The first three tests run tables of cases. The last one moves
 * the current time around a single payment record.
 */
#include "driver/card_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavenor {
namespace {

constexpr char16_t NotPositive[] = u"Сумма операции должна быть больше нуля.";
constexpr char16_t NotWhole[] = u"Терминал принимает только целые суммы в тенге.";
constexpr char16_t TooLarge[] = u"Сумма операции слишком велика.";

// A value passes when it lies within 0.0001 of its rounded value: 1500.00005 is 0.00005 off and
// gives 1500, 0.99999 is 0.00001 off and gives 1. 0.5 rounds to 1 and is therefore refused as not
// whole, not as not positive. NaN fails the comparison with zero, and infinity is caught before
// that by the upper bound.
TEST(CardRulesTest, AmountsMustBePositiveWholeTengeThatFitSixtyFourBits) {
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int64_t amount;           // when accepted
    const char16_t* refusal;  // null when accepted
  } cases[] = {
      {1500, 1500, nullptr},
      {1500.00005, 1500, nullptr},
      {0.99999, 1, nullptr},
      {1e15, 1000000000000000, nullptr},
      {9223372036854774784.0, 9223372036854774784LL, nullptr},  // the largest double below 2^63
      {1500.5, 0, NotWhole},
      {2.5, 0, NotWhole},
      {0.5, 0, NotWhole},
      {0, 0, NotPositive},
      {-3, 0, NotPositive},
      {std::nan(""), 0, NotPositive},
      {-infinity, 0, NotPositive},
      {infinity, 0, TooLarge},
      {9223372036854775808.0, 0, TooLarge},
      {1e300, 0, TooLarge},
  };
  for (const Case& c : cases) {
    // A fresh driver for each case: checkAmount sets the error text but does not clear it, so an
    // accepted case after a refused one would still show the old refusal.
    PosDriver driver;
    int64_t amount = -7;
    const bool ok = driver.checkAmount(c.value, amount);
    EXPECT_EQ(ok, c.refusal == nullptr) << c.value;
    EXPECT_EQ(amount, c.refusal ? -7 : c.amount) << c.value;
    EXPECT_EQ(driver.lastError(), c.refusal ? c.refusal : u"") << c.value;
  }
}

// The round trip is not exact for all input: QR5 made from sbp reads back as qr, and CARD made
// from an empty identifier is refused, since something must follow the prefix. One prefix is taken
// off, so CARDQR1 gives QR1.
TEST(CardRulesTest, ReferenceNumbersCarryMethodAndTransaction) {
  EXPECT_EQ(makeReference("card", "123456"), "CARD123456");
  EXPECT_EQ(makeReference("alaqan", "77"), "ALAQAN77");
  EXPECT_EQ(makeReference("qr", "987"), "QR987");
  EXPECT_EQ(makeReference("sbp", "5"), "QR5");  // any other method is taken for QR
  EXPECT_EQ(makeReference("Card", "5"), "QR5");
  EXPECT_EQ(makeReference("card", ""), "CARD");

  struct Case {
    const char* reference;
    const char* method;  // null: not a reference of ours
    const char* transaction;
  } cases[] = {
      {"CARD123456", "card", "123456"}, {"ALAQAN77", "alaqan", "77"}, {"QR987", "qr", "987"},
      {"CARDQR1", "card", "QR1"},       {"QR A/1", "qr", " A/1"},     {"card123", nullptr, nullptr},
      {"CARD", nullptr, nullptr},       {"ALAQAN", nullptr, nullptr}, {"QR", nullptr, nullptr},
      {"XY1", nullptr, nullptr},        {" CARD1", nullptr, nullptr}, {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string method = "-", transaction = "-";
    EXPECT_EQ(parseReference(c.reference, method, transaction), c.method != nullptr) << c.reference;
    EXPECT_EQ(method, c.method ? c.method : "-") << c.reference;
    EXPECT_EQ(transaction, c.transaction ? c.transaction : "-") << c.reference;
  }
}

// The shown text and the reference treat an unlisted method differently: sbp without a mask shows
// as SBP, while its reference takes the QR prefix.
TEST(CardRulesTest, PaymentOutputsShowTheCardOrTheMethod) {
  struct Case {
    const char* method;
    const char* mask;
    const char16_t* card;
    const char16_t* reference;
  } cases[] = {
      {"card", "440043******1234", u"440043******1234", u"CARDT1"},
      {"card", "", u"card", u"CARDT1"},
      {"qr", "", u"QR", u"QRT1"},
      {"alaqan", "", u"ALAQAN", u"ALAQANT1"},
      {"sbp", "", u"SBP", u"QRT1"},
  };
  for (const Case& c : cases) {
    OperationResult result;
    result.outcome = Outcome::Succeeded;
    result.method = c.method;
    result.cardMask = c.mask;
    result.transactionId = "T1";
    result.processId = "p-1";
    result.authorizationCode = "A7";
    PaymentOutputs outputs;
    fillPaymentOutputs(result, outputs);
    EXPECT_EQ(outputs.card, c.card);
    EXPECT_EQ(outputs.referenceNumber, c.reference);
    EXPECT_EQ(outputs.operationId, u"p-1");
    EXPECT_EQ(outputs.authorizationCode, u"A7");
  }
}

TEST(CardRulesTest, EmergencyCancelTakesOnlyAFreshUnreversedNewestPayment) {
  constexpr char16_t Empty[] = u"Нет оплат, которые можно отменить аварийно.";
  constexpr char16_t Reversed[] = u"Последняя оплата уже отменена, отменять нечего.";
  constexpr char16_t Old[] =
      u"Последняя оплата проведена более 15 минут назад: аварийная отмена не выполняется. "
      u"Оформите возврат обычным способом.";
  const int64_t now = 1700000000;
  EXPECT_EQ(emergencyRefusal(nullptr, now), Empty);

  // Exactly 900 seconds old is still allowed, one second more is not. With the clock 7200 seconds
  // back the age is 900 - 7200 = -6300, which is within the limit.
  PaymentRecord last{"CARD2", "card", "2", 200, now - 900, false};
  EXPECT_EQ(emergencyRefusal(&last, now), u"");
  EXPECT_EQ(emergencyRefusal(&last, now + 1), Old);
  EXPECT_EQ(emergencyRefusal(&last, now - 7200), u"");  // dated in the future: the clock went back

  last.reversed = true;
  EXPECT_EQ(emergencyRefusal(&last, now), Reversed);
  EXPECT_EQ(emergencyRefusal(&last, now + 100000), Reversed);  // reversed is told before old
}

}  // namespace
}  // namespace tavenor
