/*
 * Exercises the client's exchange with the terminal against scripted answers: which scheme is
 * tried, what is sent, how a reply or failure is read and what is remembered. A test fills
 * terminal.queue with the results that successive attempts get, sends, and then looks at
 * terminal.requests, the reply, the log or the session file. Requests pile up across calls, so
 * tests that count them again clear the list between steps. Making another client works like a
 * restart: the scheme and pin it knows come from the session file an earlier client saved.
 */
#include "terminal/test_fixture.h"

namespace tavenor {
namespace {

using namespace testing_support;

using EnvelopeTest = ClientTest;

const std::string Ok = R"({"statusCode":0,"data":{"message":"fine"}})";

TEST_F(EnvelopeTest, FallsBackToHttpsAndRemembersItAcrossClients) {
  auto client = makeClient();
  // With no scheme known, HTTP goes first and takes the refusal, and HTTPS gets the answer.
  terminal.queue = {refused(), reply(Ok)};
  TerminalReply answer;
  ASSERT_TRUE(client->sendRequest("/v2/register", "name=K", false, 1234, answer));
  ASSERT_EQ(terminal.requests.size(), 2u);
  EXPECT_FALSE(terminal.requests[0].secure);
  EXPECT_TRUE(terminal.requests[1].secure);
  // Both attempts carry the same target and timeouts. The settings' seconds arrive as
  // milliseconds, 2 as 2000 and 3 as 3000, while the receive timeout is the caller's own 1234.
  for (const HttpRequest& request : terminal.requests) {
    EXPECT_EQ(request.host, u"127.0.0.1");
    EXPECT_EQ(request.port, 8080);
    EXPECT_EQ(request.pathAndQuery, "/v2/register?name=K");
    EXPECT_EQ(request.connectTimeoutMs, 2000);
    EXPECT_EQ(request.sendTimeoutMs, 3000);
    EXPECT_EQ(request.receiveTimeoutMs, 1234);
    EXPECT_TRUE(request.headerAccessToken.empty());
  }
  EXPECT_EQ(client->session().scheme, Scheme::Https);
  // The scheme is stored as its enum value: Unknown 0, Http 1, Https 2.
  EXPECT_NE(fileBytes(client->sessionFilePath()).find(R"("scheme":2)"), std::string::npos);
  EXPECT_NE(logText().find("HTTP /v2/register: нет соединения с терминалом\r\n"), std::string::npos);
  EXPECT_NE(logText().find("<- /v2/register 200 statusCode=0 fine\r\n"), std::string::npos);

  // Remembered: a new client makes one HTTPS attempt, even when only HTTP would answer.
  terminal.requests.clear();
  // The second result is there to be left over: a fall-back to HTTP would take it and make
  // sendRequest succeed.
  terminal.queue = {refused(), reply(Ok)};
  auto next = makeClient();
  EXPECT_FALSE(next->sendRequest("/v2/register", "", false, 1000, answer));
  ASSERT_EQ(terminal.requests.size(), 1u);
  EXPECT_TRUE(terminal.requests[0].secure);
  EXPECT_EQ(terminal.requests[0].pathAndQuery, "/v2/register");
  EXPECT_EQ(answer.transportError, u"нет соединения с терминалом");
  EXPECT_NE(logText().find("HTTPS /v2/register: нет соединения с терминалом\r\n"), std::string::npos);
}

// The system's own code goes to the log for support; the cashier's text stays without it.
TEST_F(EnvelopeTest, NativeCodeIsLoggedNotShown) {
  auto client = makeSessionClient("", 1);
  HttpResult reset = broken();
  reset.nativeCode = {HttpCodeOrigin::Curl, 56};
  terminal.queue = {reset};
  TerminalReply answer;
  EXPECT_FALSE(client->sendRequest("/v2/status", "", true, 1000, answer));
  EXPECT_EQ(answer.transportError, u"соединение прервано");
  EXPECT_TRUE(answer.sent);
  EXPECT_NE(logText().find("HTTP /v2/status: соединение прервано [libcurl 56]\r\n"), std::string::npos) << logText();
}

TEST_F(EnvelopeTest, FixedSchemeMakesOneAttemptAndIsNotStored) {
  // parseAddress drops "/api" and takes HTTPS and port 8443 from the address; a fixed scheme
  // leaves no second attempt after the refusal.
  settings.address = u"https://127.0.0.1:8443/api";
  auto client = makeClient();
  terminal.queue = {refused()};
  TerminalReply answer;
  EXPECT_FALSE(client->sendRequest("/v2/status", "processId=1", true, 1000, answer));
  ASSERT_EQ(terminal.requests.size(), 1u);
  EXPECT_TRUE(terminal.requests[0].secure);
  EXPECT_EQ(terminal.requests[0].port, 8443);
}

TEST_F(EnvelopeTest, FailedAttemptsAndTheirTexts) {
  struct Case {
    std::vector<HttpResult> results;
    size_t attempts;
    std::u16string error;
    bool timedOutAfterSend;
  } cases[] = {
      // Delivered over HTTP, no answer in time: never repeated over HTTPS.
      {{lateReply(), reply(Ok)}, 1, u"таймаут ответа", true},
      {{failure(HttpOutcome::TimedOutBeforeSend, HttpFailure::TimedOut), broken()}, 2, u"соединение прервано", false},
      {{refused(), HttpResult{}}, 2, u"нет ответа", false},
  };
  // A timeout before sending, unlike one after it, lets the next scheme be tried. When both
  // attempts fail, transportError holds the text of the last one, here the broken connection.
  for (const Case& c : cases) {
    terminal.requests.clear();
    terminal.queue.assign(c.results.begin(), c.results.end());
    TerminalReply answer;
    EXPECT_FALSE(makeClient()->sendRequest("/v2/payment", "", true, 1000, answer));
    EXPECT_EQ(terminal.requests.size(), c.attempts);
    EXPECT_FALSE(answer.connected);
    EXPECT_EQ(answer.transportError, c.error);
    EXPECT_EQ(answer.timedOutAfterSend, c.timedOutAfterSend);
    // sendRequest learns a scheme only from a completed exchange, so after these failures a new
    // client still knows none.
    EXPECT_EQ(makeClient()->session().scheme, Scheme::Unknown);
  }
}

// Only a whole number within 32 bits is a status code: anything cut or rounded to 0 would read a
// failure as success.
TEST_F(EnvelopeTest, StatusCodeIsAWholeNumberOrUnreadable) {
  // A number must lie in the 32-bit range and equal its whole part: 0.5 becomes 0 when cast and no
  // longer matches. Text may have 10 digits after an optional minus, so "4294967296" passes the
  // length check and fails the range check.
  const struct {
    const char* value;
    int32_t statusCode;
  } cases[] = {
      {"0", 0},           {"107", 107},        {"-5", -5},
      {"\"0\"", 0},       {"\"401\"", 401},    {"2147483647", 2147483647},
      {"4294967296", -1}, {"-4294967296", -1}, {"\"4294967296\"", -1},
      {"2147483648", -1}, {"0.5", -1},         {"1e400", -1},
      {"\"0abc\"", -1},   {"\"\"", -1},        {"\" 0\"", -1},
      {"true", -1},       {"null", -1},        {"[0]", -1},
  };
  auto client = makeClient();
  for (const auto& c : cases) {
    terminal.queue = {reply(std::string(R"({"statusCode":)") + c.value + R"(,"data":{"status":"success"}})")};
    TerminalReply answer;
    // The call succeeds even when the code is unreadable: its result tells whether an answer came,
    // not what the terminal said.
    ASSERT_TRUE(client->sendRequest("/v2/x", "", false, 1000, answer));
    EXPECT_EQ(answer.statusCode, c.statusCode) << c.value;
  }
}

TEST_F(EnvelopeTest, ReplyEnvelopeIsReadWhateverTheStatus) {
  struct Case {
    HttpResult result;
    uint32_t http;
    int32_t statusCode;
    std::string errorText, message;
  } cases[] = {
      {reply("<html>oops</html>", 500), 500, -1, "", ""},
      {reply(R"([0])"), 200, -1, "", ""},
      {reply(R"({"statusCode":"0","data":{"message":"m"}})"), 200, 0, "", "m"},
      {reply(R"({"errorText":"Session expires","data":5})", 401), 401, -1, "Session expires", ""},
      {reply(R"({"statusCode":107,"errorText":"e","data":{"message":"busy"}})"), 200, 107, "e", "busy"},
  };
  auto client = makeClient();
  for (const Case& c : cases) {
    terminal.queue = {c.result};
    TerminalReply answer;
    ASSERT_TRUE(client->sendRequest("/v2/x", "", false, 1000, answer));
    EXPECT_TRUE(answer.connected);
    EXPECT_EQ(answer.httpStatus, c.http);
    EXPECT_EQ(answer.statusCode, c.statusCode);
    EXPECT_EQ(answer.errorText, c.errorText);
    EXPECT_EQ(answer.message, c.message);
    // The body is kept only when the reply parses to a JSON object, so the HTML page and the array
    // leave it Null. The 401 reply has no statusCode and reads as -1 too, yet its object is kept,
    // hence the exception.
    EXPECT_EQ(answer.body.kind, c.statusCode == -1 && c.http != 401 ? JsonValue::Null : JsonValue::Object);
  }
  // With neither errorText nor message the line ends right after the code; with both, errorText
  // wins, so "e" is logged and "busy" is not.
  EXPECT_NE(logText().find("<- /v2/x 500 statusCode=-1\r\n"), std::string::npos);
  EXPECT_NE(logText().find("<- /v2/x 200 statusCode=107 e\r\n"), std::string::npos);
}

TEST_F(EnvelopeTest, FirstHttpsKeyIsPinnedAndAChangedOneRefused) {
  auto client = makeClient();
  std::string key(64, 'a');
  terminal.queue = {refused(), reply(Ok, 200, key)};
  TerminalReply answer;
  ASSERT_TRUE(client->sendRequest("/v2/register", "", false, 1000, answer));
  // The key is learned from this very answer, so the request that brought it had none to demand.
  EXPECT_TRUE(terminal.requests[1].pinnedKeySha256.empty());
  EXPECT_NE(fileBytes(client->sessionFilePath()).find(R"("scheme":2,"pin":")" + key + R"(","host":)"),
            std::string::npos);

  auto next = makeClient();
  EXPECT_EQ(next->session().pin, key);
  terminal.requests.clear();
  terminal.queue = {pinMismatch()};
  EXPECT_FALSE(next->sendRequest("/v2/status", "", true, 1000, answer));
  ASSERT_EQ(terminal.requests.size(), 1u);
  EXPECT_EQ(terminal.requests[0].pinnedKeySha256, key);
  EXPECT_FALSE(answer.timedOutAfterSend);
  EXPECT_EQ(terminalErrorText(answer), u"Нет связи с терминалом: сертификат терминала не совпадает с сохранённым.");
  std::string log = logText();
  EXPECT_NE(log.find(wideToUtf8(next->sessionFilePath()) + ". Если терминал действительно заменён, удалите этот файл"),
            std::string::npos)
      << log;
  // The pin stays, and a stand-in that keeps the impostor's reply beside the outcome is not
  // believed either.
  HttpResult impostor = reply(R"({"statusCode":0})", 200, std::string(64, 'b'));
  // Apart from the outcome this is a good reply with statusCode 0. sendRequest tests for
  // KeyChanged before completed(), so it never reaches takeResponse, where the body would be read
  // as success.
  impostor.outcome = HttpOutcome::KeyChanged;
  terminal.queue = {impostor};
  EXPECT_FALSE(next->sendRequest("/v2/status", "", true, 1000, answer));
  EXPECT_EQ(makeClient()->session().pin, key);

  // A registration refused this way tells of the certificate, not of a cashier who did not allow it.
  terminal.queue = {pinMismatch()};
  std::u16string failure;
  EXPECT_FALSE(next->ensureSession(true, failure));
  EXPECT_EQ(failure, u"Нет связи с терминалом: сертификат терминала не совпадает с сохранённым.");
}

TEST_F(EnvelopeTest, PinIsNotAskedOfPlainHttp) {
  auto client = makeSessionClient("", 1);
  // takeResponse looks at the key only when the exchange was secure, so one that comes with an
  // HTTP answer is dropped.
  terminal.queue = {reply(Ok, 200, "ignored")};
  TerminalReply answer;
  ASSERT_TRUE(client->sendRequest("/v2/x", "", true, 1000, answer));
  EXPECT_TRUE(client->session().pin.empty());
  // Without a pin the access token does go out over HTTP; it is the pin that binds a session to
  // HTTPS.
  EXPECT_EQ(terminal.requests[0].headerAccessToken, "acc-1");
  EXPECT_TRUE(terminal.requests[0].headerTerminalId.empty());
}

// Paired over HTTPS: an "http://" address sends nothing at all, whichever request would carry the
// tokens (a session-bearing one, a revoke with the refresh token, a new registration), and the
// cashier reads what to do; without a scheme in the address the pinned session goes over HTTPS only.
TEST_F(EnvelopeTest, PinnedSessionNeverGoesOverPlainHttp) {
  const std::string key(64, 'c');
  std::u16string path = makeClient()->sessionFilePath();
  writeBytes(path, R"({"access":"acc-1","refresh":"ref-1","expires":)" + std::to_string(now + 3600) +
                       R"(,"terminalId":"T1","scheme":2,"pin":")" + key + R"("})");
  settings.address = u"HTTP://127.0.0.1";
  auto client = makeClient();
  // Adding a scheme to the address must not change the file's path, or the client would start
  // without the pin and the refusal would not come up.
  ASSERT_EQ(client->sessionFilePath(), path);
  const std::u16string expected =
      u"Касса подключена к терминалу по HTTPS, а в адресе терминала указано http://. Ключи доступа по "
      u"незащищённому соединению не отправляются. Укажите адрес с https:// или без протокола; если "
      u"терминал действительно переведён на HTTP, удалите файл сеанса «" +
      path + u"» и подключите кассу к терминалу заново.";
  // Answers are waiting for all three calls, so a request that slipped out would succeed and show
  // up in terminal.requests.
  terminal.queue = {reply(Ok), reply(Ok), reply(Ok)};
  TerminalReply answer;
  std::u16string failure;
  EXPECT_FALSE(client->sendAuthorized("/v2/deviceinfo", "", 1000, answer, failure));
  EXPECT_EQ(failure, expected);
  EXPECT_FALSE(client->ensureSession(true, failure));  // the revoke, with the refresh token
  EXPECT_EQ(failure, expected);
  EXPECT_FALSE(client->sendRequest("/v2/register", "name=KASSA1", false, 1000, answer));
  EXPECT_EQ(terminalErrorText(answer), expected);
  EXPECT_TRUE(terminal.requests.empty());
  EXPECT_NE(logText().find("HTTP /v2/deviceinfo: не отправлено. Касса подключена"), std::string::npos) << logText();
  EXPECT_EQ(makeClient()->session().pin, key);  // nothing was given up

  for (const char16_t* address : {u"127.0.0.1", u"https://127.0.0.1"}) {
    settings.address = address;
    terminal.requests.clear();
    terminal.queue = {reply(Ok, 200, key)};
    ASSERT_TRUE(makeClient()->sendAuthorized("/v2/deviceinfo", "", 1000, answer, failure));
    ASSERT_EQ(terminal.requests.size(), 1u);
    EXPECT_TRUE(terminal.requests[0].secure);
    EXPECT_EQ(terminal.requests[0].pinnedKeySha256, key);
  }
  // A file that lost its scheme but kept its pin is not tried over HTTP first either.
  writeBytes(path, R"({"access":"acc-1","expires":)" + std::to_string(now + 3600) + R"(,"scheme":0,"pin":")" + key +
                       R"("})");
  // Scheme 0 is Unknown, which without a pin would begin with HTTP as in the first test; the pin
  // leaves HTTPS as the one scheme to try.
  settings.address = u"127.0.0.1";
  terminal.requests.clear();
  terminal.queue = {reply(Ok, 200, key)};
  ASSERT_TRUE(makeClient()->sendAuthorized("/v2/deviceinfo", "", 1000, answer, failure));
  ASSERT_EQ(terminal.requests.size(), 1u);
  EXPECT_TRUE(terminal.requests[0].secure);
}

}  // namespace
}  // namespace tavenor
