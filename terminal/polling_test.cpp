/*
 * Runs pollOperation against scripted terminal replies and checks the OperationResult it builds,
 * how long it keeps asking and what it logs. Replies come from terminal.queue in order or from
 * terminal.handler, and the requests made are collected in terminal.requests. Elapsed time is
 * taken from the fixture's tick, so the tests can name the exact second of a poll. Settings are
 * changed before the client that has to obey them is created.
 */
#include "terminal/test_fixture.h"

namespace tavenor {
namespace {

using namespace testing_support;

using PollingTest = ClientTest;

// Wraps data in a reply with statusCode 0, so the exchange itself succeeded and the outcome
// depends on the status inside data.
HttpResult status(const std::string& data) { return reply(R"({"statusCode":0,"data":)" + data + "}"); }
HttpResult progress() { return status(R"({"status":"pending","subStatus":"WaitCard"})"); }

TEST_F(PollingTest, SuccessReadsMethodAndTransactionWithFallbacks) {
  // Without a top-level transactionId, method CARD takes rrn, while QR and Alaqan take
  // orderNumber. In the row with a cardMask but no method, the mask makes the method card, yet the
  // id is orderNumber O and not rrn R. With neither method nor mask the method is qr, and the
  // numeric id 77 becomes text.
  struct Case {
    std::string data;
    std::string method, transactionId, cardMask, authorizationCode;
  } cases[] = {
      {R"({"status":"success","transactionId":"TX","chequeInfo":{"method":"card","rrn":"R","cardMask":"4400***1","authorizationCode":"A1"}})",
       "card", "TX", "4400***1", "A1"},
      {R"({"status":"success","chequeInfo":{"method":"CARD","rrn":"R","orderNumber":"O"}})", "card", "R", "", ""},
      {R"({"status":"success","chequeInfo":{"method":"QR","rrn":"R","orderNumber":"O"}})", "qr", "O", "", ""},
      {R"({"status":"success","chequeInfo":{"method":"Alaqan","rrn":"R","orderNumber":"P"}})", "alaqan", "P", "", ""},
      {R"({"status":"success","chequeInfo":{"cardMask":"5500***2","rrn":"R","orderNumber":"O"}})", "card", "O",
       "5500***2", ""},
      {R"({"status":"success","transactionId":77})", "qr", "77", "", ""},
  };
  for (const Case& c : cases) {
    auto client = makeSessionClient();
    terminal.queue = {status(c.data)};
    OperationResult result = client->pollOperation("p 1");
    EXPECT_TRUE(result.ok()) << c.data;
    EXPECT_TRUE(result.error.empty());
    EXPECT_EQ(result.method, c.method) << c.data;
    EXPECT_EQ(result.transactionId, c.transactionId) << c.data;
    EXPECT_EQ(result.cardMask, c.cardMask);
    EXPECT_EQ(result.authorizationCode, c.authorizationCode);
    EXPECT_EQ(result.processId, "p 1");
  }
  // The space in the process id must be percent-encoded in the query, while the result keeps the
  // id as it was passed in.
  EXPECT_EQ(terminal.requests.back().pathAndQuery, "/v2/status?processId=p%201");
  std::string log = logText();
  EXPECT_NE(log.find("Операция p 1 завершена: способ=alaqan\r\n"), std::string::npos);
  // Each first reply was already final, so no progress line may appear.
  EXPECT_EQ(log.find("Опрос идёт"), std::string::npos);
}

TEST_F(PollingTest, DeclinesAndTerminalErrorsEndAtOnce) {
  struct Case {
    HttpResult result;
    std::u16string error;
    bool logged;
  } cases[] = {
      {status(R"({"status":"fail","subStatus":"ProcessCancelled","message":"whatever"})"),
       u"Операция отменена на терминале.", true},
      {status(R"({"status":"fail","subStatus":"Declined","message":"Недостаточно средств"})"),
       u"Терминал отклонил операцию: Недостаточно средств", true},
      {status(R"({"status":"fail","subStatus":"Declined"})"), u"Терминал отклонил операцию (Declined).", true},
      {status(R"({"status":"fail"})"), u"Терминал отклонил операцию ().", true},
      // The operation goes on at the terminal whatever the reply was.
      {reply(R"({"statusCode":101})"), u"Терминал не нашёл такую операцию." + std::u16string(CheckTerminalAdvice),
       true},  // logged
      {reply("{}"), u"Терминал вернул непонятный ответ (HTTP 200)." + std::u16string(CheckTerminalAdvice), true},
  };
  for (const Case& c : cases) {
    auto client = makeSessionClient();
    terminal.requests.clear();
    // The leading progress reply proves that polling was under way. The trailing one must stay
    // unused: two requests mean that the second reply ended the operation.
    terminal.queue = {progress(), c.result, progress()};
    OperationResult result = client->pollOperation("P");
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, c.error);
    // The outcome is Unknown exactly when the text advises checking the terminal. A decline is a
    // definite answer and carries no such advice.
    EXPECT_EQ(result.outcome == Outcome::Unknown, c.error.find(CheckTerminalAdvice) != std::u16string::npos);
    EXPECT_EQ(terminal.requests.size(), 2u);
    EXPECT_EQ(logText().find(wideToUtf8(c.error) + "\r\n") != std::string::npos, c.logged) << wideToUtf8(c.error);
  }
}

TEST_F(PollingTest, TimeOutTextAndStatusValuesComparedExactly) {
  settings.operationTimeoutSec = 5;
  auto client = makeSessionClient();
  // Upper-case SUCCESS is not the success status, so polling goes on until the time-out.
  terminal.handler = [](const HttpRequest&) { return status(R"({"status":"SUCCESS","subStatus":""})"); };
  OperationResult result = client->pollOperation("P-9");
  EXPECT_FALSE(result.ok());
  const std::u16string text = u"Терминал не завершил операцию за 5 с (операция P-9)." + std::u16string(CheckTerminalAdvice);
  EXPECT_EQ(result.error, text);
  // One poll a second within a limit of 5 s gives five requests.
  EXPECT_EQ(terminal.requests.size(), 5u);
  EXPECT_NE(logText().find(wideToUtf8(text) + "\r\n"), std::string::npos);
  EXPECT_NE(logText().find("Опрос идёт, 1 с: SUCCESS/\r\n"), std::string::npos);

  // A time-out shorter than one poll interval ends before any request.
  settings.operationTimeoutSec = 1;
  // The wait comes before the request, and 1500 ms is already past the limit of 1000 ms.
  settings.pollIntervalMs = 1500;
  terminal.requests.clear();
  EXPECT_FALSE(makeSessionClient()->pollOperation("P").ok());
  EXPECT_TRUE(terminal.requests.empty());
}

TEST_F(PollingTest, UnknownStatusIsActualizedAtMostEveryTenSeconds) {
  auto client = makeSessionClient();
  std::vector<uint64_t> actualizedAt;
  int statusRequests = 0;
  terminal.handler = [&](const HttpRequest& request) {
    if (request.pathAndQuery.rfind("/v2/actualize", 0) == 0) {
      // The tick is in milliseconds: 11000 ms after the start is recorded as 11.
      actualizedAt.push_back((tick - StartTick) / 1000);
      // The first refresh fails; later ones answer, still unknown.
      return actualizedAt.size() == 1 ? refused() : status(R"({"status":"unknown"})");
    }
    // The first 24 status replies are unknown and the 25th ends the operation.
    return ++statusRequests < 25 ? status(R"({"status":"unknown"})") : status(R"({"status":"success"})");
  };
  OperationResult result = client->pollOperation("P");
  EXPECT_TRUE(result.ok());
  // The refresh at 1 s fails and the next still waits until 11 s, so a failed attempt also uses up
  // its ten seconds. The one after 21 s would be due at 31 s, later than the success at 25 s.
  EXPECT_EQ(actualizedAt, (std::vector<uint64_t>{1, 11, 21}));
  // One line per poll, and no exchange lines of the routine status answers besides it.
  std::string log = logText();
  EXPECT_NE(log.find("Опрос идёт, 1 с: unknown/\r\n"), std::string::npos);
  EXPECT_NE(log.find("Опрос идёт, 2 с: unknown/\r\n"), std::string::npos);
  size_t polls = 0;
  for (size_t at = log.find("Опрос идёт"); at != std::string::npos; at = log.find("Опрос идёт", at + 1)) ++polls;
  EXPECT_EQ(polls, 24u);
  EXPECT_EQ(log.find("/v2/status"), std::string::npos);
}

TEST_F(PollingTest, ActualizeReplyReplacesTheStatus) {
  auto client = makeSessionClient();
  // The second reply answers the refresh, and its success ends the operation without another
  // status poll.
  terminal.queue = {status(R"({"status":"unknown"})"),
                    status(R"({"status":"success","transactionId":"T","chequeInfo":{"method":"qr"}})")};
  OperationResult result = client->pollOperation("P");
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.transactionId, "T");
  EXPECT_EQ(terminal.targets(), (std::vector<std::string>{"/v2/status?processId=P", "/v2/actualize?processId=P"}));

  // A refresh answered with an error is ignored: the status reply stands.
  terminal.requests.clear();
  // The same code 101 ends the operation when it answers a status request. Here it answers the
  // refresh, so the third reply, to the next status poll, decides.
  terminal.queue = {status(R"({"status":"unknown"})"), reply(R"({"statusCode":101})"), status(R"({"status":"fail"})")};
  EXPECT_EQ(client->pollOperation("P").error, u"Терминал отклонил операцию ().");
  EXPECT_EQ(terminal.requests.size(), 3u);
}

TEST_F(PollingTest, LostLinkCountsOnlyConsecutiveFailures) {
  settings.lostLinkLimit = 3;
  auto client = makeSessionClient();
  // Four failures in total, but never three in a row: the progress reply sets the count back to
  // zero.
  terminal.queue = {refused(), refused(), progress(), refused(), refused(), status(R"({"status":"success"})")};
  EXPECT_TRUE(client->pollOperation("P").ok());

  // A late reply counts like a refused connection and is the third failure in a row. The error
  // text gives the reason of this last one, and the final progress reply stays in the queue.
  terminal.queue = {progress(), refused(), refused(), lateReply(), progress()};
  OperationResult result = client->pollOperation("P");
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(
      result.error,
      u"Потеряна связь с терминалом во время операции. Нет связи с терминалом: таймаут ответа." +
          std::u16string(CheckTerminalAdvice));
  EXPECT_EQ(terminal.queue.size(), 1u);

  // With a limit of 1 the first failure already ends the operation.
  settings.lostLinkLimit = 1;
  terminal.queue = {refused(), progress()};
  EXPECT_FALSE(makeSessionClient()->pollOperation("P").ok());
  EXPECT_EQ(terminal.queue.size(), 1u);
}

}  // namespace
}  // namespace tavenor
