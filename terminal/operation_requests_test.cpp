/*
 * Runs payments and refunds against a scripted terminal: replies are taken from terminal.queue,
 * and what the client sent is read back from terminal.requests. A successful run needs two
 * replies, one for the start and one for the first status poll. The checks cover the exact request
 * targets, the log lines, and whether a failed start is reported as certain or as possibly running
 * at the terminal.
 */
#include "terminal/test_fixture.h"
#include "terminal/testing_operations.h"

namespace tavenor {
namespace {

using namespace testing_support;

using OperationRequestTest = ClientTest;

// The identifier is a JSON number here, yet the client hands it on as the text "123".
const std::string Started = R"({"statusCode":0,"data":{"processId":123}})";
const std::string Success = R"({"statusCode":0,"data":{"status":"success","chequeInfo":{"method":"card","rrn":"R1"}}})";

// The names are matched exactly, so "QR" in capitals is refused just as "cash" is. The operations
// run while the array is being built, so the final check on terminal.requests covers all three
// rows.
TEST_F(OperationRequestTest, RefusedBeforeAnyTraffic) {
  auto client = makeSessionClient();
  struct Case {
    OperationResult result;
    std::u16string error;
  } cases[] = {
      {refundThrough(*client, 10, "QR", "T"),
       u"По ссылочному номеру не удалось определить способ оплаты (QR, карта или Alaqan)."},
      {refundThrough(*client, 10, "cash", "T"),
       u"По ссылочному номеру не удалось определить способ оплаты (QR, карта или Alaqan)."},
      {refundThrough(*client, 10, "alaqan", ""), u"Нет номера транзакции для возврата."},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.result.ok());
    EXPECT_EQ(c.result.error, c.error);
    EXPECT_TRUE(c.result.processId.empty());
  }
  EXPECT_TRUE(terminal.requests.empty());
}

TEST_F(OperationRequestTest, PaymentSendsItsQueryAndPollsTheReturnedOperation) {
  auto client = makeSessionClient();
  // The first reply answers the start, the second the poll. The poll already reports success, so
  // no third request follows.
  terminal.queue = {reply(Started), reply(Success)};
  OperationResult result = payThrough(*client, 1500);
  EXPECT_TRUE(result.ok()) << wideToUtf8(result.error);
  EXPECT_EQ(result.processId, "123");
  EXPECT_EQ(terminal.targets(),
            (std::vector<std::string>{"/v2/payment?amount=1500&owncheque=false", "/v2/status?processId=123"}));
  EXPECT_EQ(terminal.requests[0].receiveTimeoutMs, 3000);
  EXPECT_NE(logText().find("Оплата 1500 ₸ начата, операция 123\r\n"), std::string::npos);
}

TEST_F(OperationRequestTest, RefundSendsItsQueryAndFillsTheRefundedTransaction) {
  auto client = makeSessionClient();
  // This success names neither a transactionId nor an orderNumber, so the result falls back to the
  // transaction being refunded.
  terminal.queue = {reply(Started),
                    reply(R"({"statusCode":0,"data":{"status":"success","chequeInfo":{"method":"qr"}}})")};
  OperationResult result = refundThrough(*client, 700, "qr", "A B/1");
  EXPECT_TRUE(result.ok());
  // The result keeps the identifier as the caller gave it; only the query carries it
  // percent-encoded, as A%20B%2F1.
  EXPECT_EQ(result.transactionId, "A B/1");
  EXPECT_EQ(result.method, "qr");
  EXPECT_EQ(terminal.requests[0].pathAndQuery,
            "/v2/refund?amount=700&method=qr&transactionId=A%20B%2F1&owncheque=false");
  EXPECT_NE(logText().find("Возврат 700 ₸ начат, операция 123\r\n"), std::string::npos);

  // A transactionId in the reply takes precedence over the refunded one.
  terminal.queue = {reply(Started), reply(R"({"statusCode":0,"data":{"status":"success","transactionId":"NEW"}})")};
  EXPECT_EQ(refundThrough(*client, 700, "card", "OLD").transactionId, "NEW");
}

// A start the terminal refused in so many words is certain; one that went out and brought back
// nothing readable may be running at the terminal, and the text says to check it.
TEST_F(OperationRequestTest, StartFailures) {
  const std::u16string check = CheckTerminalAdvice;
  struct Case {
    HttpResult result;
    std::u16string error;
    bool uncertain;
  } cases[] = {
      {reply(R"({"statusCode":0})"), u"Терминал не вернул номер операции." + check, true},
      {reply(R"({"statusCode":0,"data":{"processId":""}})"), u"Терминал не вернул номер операции." + check, true},
      {reply(R"({"statusCode":107})"),
       u"Предыдущая операция на терминале не завершена. Завершите её на терминале и повторите.", false},
      {reply("<html/>", 502), u"Терминал вернул непонятный ответ (HTTP 502)." + check, true},
      {lateReply(), u"Нет связи с терминалом: таймаут ответа." + check, true},
      {broken(), u"Нет связи с терминалом: соединение прервано." + check, true},
      {refused(), u"Нет связи с терминалом: нет соединения с терминалом.", false},
  };
  for (const Case& c : cases) {
    // Payment and refund share the same start code, so each reply must lead to the same text and
    // outcome for both. The client is new and the requests are cleared each time, which lets the
    // count below stand for one start.
    for (int refund = 0; refund < 2; ++refund) {
      auto client = makeSessionClient();
      terminal.requests.clear();
      terminal.queue = {c.result};
      OperationResult result = refund ? refundThrough(*client, 10, "card", "T") : payThrough(*client, 10);
      EXPECT_FALSE(result.ok());
      EXPECT_EQ(result.error, c.error);
      EXPECT_EQ(result.outcome == Outcome::Unknown, c.uncertain) << wideToUtf8(c.error);
      EXPECT_TRUE(result.processId.empty());
      // A failed start is not repeated, even after a time-out: the first request may have started
      // the operation, and a second could start another.
      EXPECT_EQ(terminal.requests.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace tavenor
