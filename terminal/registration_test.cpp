/*
 * Checks how the client keeps its session: when ensureSession reuses tokens, renews them through
 * /v2/revoke or registers anew, and how sendAuthorized repeats a request after the terminal
 * rejects the session. Tokens pass between clients through the session file, so tests write that
 * file first or create a second client to see what was stored. Scripted replies are used up in the
 * order of the requests, which makes the queue a transcript of the expected exchange. Some tests
 * make writing the session file fail, to check that tokens are neither requested in vain nor
 * dropped.
 */
#include "terminal/test_fixture.h"

namespace tavenor {
namespace {

using namespace testing_support;

using RegistrationTest = ClientTest;

const std::string Info = R"({"statusCode":0,"data":{"serialNum":"S1"}})";

// A token is used while it has more than 300 seconds left: 301 is fresh, exactly 300 is renewed.
// The row with -now gives an expiry of 0, and the last row shows that a distant expiry does not
// help when the access token is empty.
TEST_F(RegistrationTest, FreshnessDecidesWhetherToRenew) {
  struct Case {
    std::string access;
    int64_t aheadSec;
    std::vector<std::string> targets;
  } cases[] = {
      {"acc", 301, {"/v2/deviceinfo"}},
      {"acc", 300, {"/v2/revoke?name=KASSA1&refreshToken=r%2B%2F%3D%20x", "/v2/deviceinfo"}},
      {"acc", -now, {"/v2/revoke?name=KASSA1&refreshToken=r%2B%2F%3D%20x", "/v2/deviceinfo"}},
      {"", 3600, {"/v2/revoke?name=KASSA1&refreshToken=r%2B%2F%3D%20x", "/v2/deviceinfo"}},
  };
  for (const Case& c : cases) {
    // This client serves to learn the file path. The one under test is created after the file is
    // written, so that it loads these tokens.
    std::u16string path = makeClient()->sessionFilePath();
    // The refresh token holds characters that have a meaning in a query, so the expected targets
    // show it encoded: + as %2B, / as %2F, = as %3D and the space as %20.
    writeBytes(path, R"({"access":")" + c.access + R"(","refresh":"r+/= x","expires":)" +
                         std::to_string(now + c.aheadSec) + R"(,"scheme":1})");
    auto client = makeClient();
    terminal.requests.clear();
    terminal.queue = {reply(tokens("fresh-access")), reply(Info)};
    // Without a renewal the first request is the device information itself, so the token reply
    // must not be first in the queue.
    if (c.targets.size() == 1) terminal.queue.pop_front();
    TerminalReply answer;
    std::u16string failure;
    EXPECT_TRUE(client->sendAuthorized("/v2/deviceinfo", "", 3000, answer, failure)) << wideToUtf8(failure);
    EXPECT_EQ(terminal.targets(), c.targets) << c.aheadSec;
    // Renewal goes without the session headers; the request itself carries the new token.
    EXPECT_TRUE(terminal.requests.front().headerAccessToken.empty() || c.targets.size() == 1);
    // A renewed token must be used by the very request that caused the renewal.
    EXPECT_EQ(terminal.requests.back().headerAccessToken, c.targets.size() == 1 ? "acc" : "fresh-access");
  }
}

// A forced renewal has four outcomes. Without a link it fails and keeps the refresh token for the
// next attempt, and does not go on to register. A refusal, or a success without tokens, leads to
// registration. The refresh token is dropped before registering, so it stays empty if the new
// tokens bring none, while a revoke answered without one keeps ref-1.
TEST_F(RegistrationTest, RevokeOutcomes) {
  struct Case {
    std::vector<HttpResult> results;
    bool ok;
    std::vector<std::string> paths;
    std::u16string failure;
    std::string refreshAfter;
  } cases[] = {
      {{refused()}, false, {"/v2/revoke"}, u"Нет связи с терминалом: нет соединения с терминалом.", "ref-1"},
      {{reply(R"({"statusCode":101})"), reply(tokens("a2", "r2"))}, true, {"/v2/revoke", "/v2/register"}, u"", "r2"},
      {{reply(R"({"statusCode":0,"data":{}})"), reply(tokens("a2"))}, true, {"/v2/revoke", "/v2/register"}, u"", ""},
      {{reply(tokens("a2"))}, true, {"/v2/revoke"}, u"", "ref-1"},
  };
  for (const Case& c : cases) {
    auto client = makeSessionClient();
    terminal.requests.clear();
    terminal.queue.assign(c.results.begin(), c.results.end());
    std::u16string failure;
    // The session file still holds the token being replaced, so there is no renewal by another
    // process to adopt and the request is really sent.
    EXPECT_EQ(client->ensureSession(true, failure), c.ok);
    EXPECT_EQ(failure, c.failure);
    std::vector<std::string> paths;
    for (const HttpRequest& request : terminal.requests)
      paths.push_back(request.pathAndQuery.substr(0, request.pathAndQuery.find('?')));
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(client->session().refresh, c.refreshAfter);
    if (c.paths.size() == 2) {
      EXPECT_NE(logText().find("revoke не принят, пробуем регистрацию заново\r\n"), std::string::npos);
      // Registration waits for a person at the terminal and gets its own, longer limit. The revoke
      // before it keeps the ordinary 3000 ms.
      EXPECT_EQ(terminal.requests[1].receiveTimeoutMs, 7000);
    }
    EXPECT_EQ(terminal.requests[0].receiveTimeoutMs, 3000);
  }
}

// Without stored tokens the client registers at once, and each of these replies must end the
// attempt after one request. The advice about a cash desk already connected needs both code 105
// and "already" in the message, in any letter case; the same word in errorText gives the general
// text. Code 0 is still a failure if the access token is missing or, as in the last row, contains
// a line break.
TEST_F(RegistrationTest, RegisterOutcomes) {
  struct Case {
    HttpResult result;
    std::u16string failure;
  } cases[] = {
      {lateReply(), u"Терминал не подтвердил регистрацию кассы. Нажмите «Разрешить» на терминале и повторите."},
      {refused(), u"Нет связи с терминалом: нет соединения с терминалом."},
      {reply(R"({"statusCode":105,"data":{"message":"Cash is Already registered"}})"),
       u"Терминал считает кассу «KASSA1» уже подключённой, а ключ доступа на этом компьютере утерян. Отключите её в "
       u"панели администратора терминала либо задайте другое имя кассы в настройках драйвера."},
      {reply(R"({"statusCode":105,"data":{"message":"busy"}})"), u"Терминал вернул ошибку: busy (код 105)."},
      {reply(R"({"statusCode":105,"errorText":"already"})"), u"Терминал вернул ошибку: already (код 105)."},
      {reply(R"({"statusCode":0,"data":{"refreshToken":"r"}})"), u"Терминал вернул ошибку 0."},
      {reply(tokens("a\\nb")), u"Терминал вернул ошибку 0."},
  };
  settings.address = u"http://127.0.0.1";
  for (const Case& c : cases) {
    auto client = makeClient();
    terminal.requests.clear();
    terminal.queue = {c.result};
    std::u16string failure;
    EXPECT_FALSE(client->ensureSession(false, failure));
    EXPECT_EQ(failure, c.failure);
    ASSERT_EQ(terminal.requests.size(), 1u);
    EXPECT_EQ(terminal.requests[0].pathAndQuery, "/v2/register?name=KASSA1");
    EXPECT_EQ(terminal.requests[0].receiveTimeoutMs, 7000);
    // A failed registration leaves no access token behind, so the next row starts by registering
    // again.
    EXPECT_TRUE(client->session().access.empty());
  }
  // The wait for the cashier's approval is said, with its limit.
  EXPECT_NE(logText().find(
                "Регистрация кассы (register) «KASSA1»: ждём до 7 с, пока на экране терминала нажмут «Разрешить»\r\n"),
            std::string::npos);
}

// The first reply rejects the session, the second brings new tokens and the third answers the
// repeated request. That third reply goes to the caller as it is, even though it reports an
// authorization error: one renewal per call, so a terminal that keeps refusing cannot cause an
// endless loop.
TEST_F(RegistrationTest, RefusedSessionIsRenewedOnceAndTheRequestRepeatedOnce) {
  struct Case {
    std::string refreshInFile;
    // The renewal goes through revoke if there is a refresh token and straight to register if
    // there is none.
    std::string renewalPath;
  } cases[] = {{"ref-1", "/v2/revoke"}, {"", "/v2/register"}};
  for (const Case& c : cases) {
    std::u16string path = makeClient()->sessionFilePath();
    // The expiry is an hour ahead, so the client sees a fresh session and learns of the refusal
    // from the terminal's reply.
    writeBytes(path, R"({"access":"acc-1","refresh":")" + c.refreshInFile + R"(","expires":)" +
                         std::to_string(now + 3600) + R"(,"scheme":1})");
    auto client = makeClient();
    terminal.requests.clear();
    terminal.queue = {reply(R"({"statusCode":1,"errorText":""})", 401), reply(tokens("acc-2")),
                      reply(R"({"statusCode":1,"errorText":"Authorization failed"})", 200)};
    TerminalReply answer;
    std::u16string failure;
    ASSERT_TRUE(client->sendAuthorized("/v2/payment", "amount=5", 3000, answer, failure));
    EXPECT_EQ(answer.errorText, "Authorization failed");
    ASSERT_EQ(terminal.requests.size(), 3u);
    // Just the start is compared, as the renewal carries its parameters in the query.
    EXPECT_EQ(terminal.requests[1].pathAndQuery.substr(0, c.renewalPath.size()), c.renewalPath);
    EXPECT_EQ(terminal.requests[0].headerAccessToken, "acc-1");
    EXPECT_EQ(terminal.requests[2].headerAccessToken, "acc-2");
    EXPECT_EQ(terminal.requests[2].pathAndQuery, "/v2/payment?amount=5");
  }
  std::string log = logText();
  // The line is written before the first attempt, and the repeat does not pass through that step
  // again.
  size_t first = log.find("-> /v2/payment?amount=5\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("Сеанс отвергнут, обновляем\r\n"), std::string::npos);
  // Logged once per call: two calls above, two lines.
  size_t second = log.find("-> /v2/payment?amount=5\r\n", first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(log.find("-> /v2/payment?amount=5\r\n", second + 1), std::string::npos);
}

TEST_F(RegistrationTest, RenewalFailuresEndTheRequest) {
  auto client = makeSessionClient();
  // An empty reply with HTTP 403 is enough to reject the session. The failed renewal then gives
  // its own error text, and the request is not repeated.
  terminal.queue = {reply("", 403), refused()};
  TerminalReply answer;
  std::u16string failure;
  EXPECT_FALSE(client->sendAuthorized("/v2/status", "", 3000, answer, failure));
  EXPECT_EQ(failure, u"Нет связи с терминалом: нет соединения с терминалом.");
  EXPECT_EQ(terminal.requests.size(), 2u);

  // Unsupported requests are the terminal's answer, not a refused session.
  terminal.requests.clear();
  // HTTP 401 alone does not mean a rejected session: with statusCode 3 the call succeeds, and the
  // caller gets the code without any renewal.
  terminal.queue = {reply(R"({"statusCode":3,"errorText":"Unsupported"})", 401)};
  ASSERT_TRUE(makeSessionClient()->sendAuthorized("/v2/status", "", 3000, answer, failure));
  EXPECT_EQ(terminal.requests.size(), 1u);
  EXPECT_EQ(answer.statusCode, 3);

  // The request itself unanswered.
  terminal.queue = {lateReply()};
  EXPECT_FALSE(makeSessionClient()->sendAuthorized("/v2/status", "", 3000, answer, failure));
  EXPECT_EQ(failure, u"Нет связи с терминалом: таймаут ответа.");
}

TEST_F(RegistrationTest, ClearedSessionIsNotWrittenUntilNewTokensCome) {
  auto client = makeSessionClient();
  std::string before = fileBytes(client->sessionFilePath());
  // The request is rejected, the revoke is refused and the registration finds no link. By then the
  // client has cleared its tokens in memory.
  terminal.queue = {reply("", 401), reply(R"({"statusCode":101})"), refused()};
  TerminalReply answer;
  std::u16string failure;
  EXPECT_FALSE(client->sendAuthorized("/v2/status", "", 3000, answer, failure));
  EXPECT_TRUE(client->session().refresh.empty());
  // The trial write before registering must leave the contents as they were. A client started
  // later can then still try the old refresh token.
  EXPECT_EQ(fileBytes(client->sessionFilePath()), before);
  EXPECT_EQ(makeClient()->session().refresh, "ref-1");
}

// The terminal counts a cash desk as registered once it handed out tokens; tokens that cannot be
// kept lock the desk out after a restart. So nothing is registered without a writable session
// file, and tokens the file could not take are written as soon as it can take them.
TEST_F(RegistrationTest, RegistrationNeedsASessionFileThatCanBeWritten) {
  const std::u16string folder = env.dataFolder();
  // Writing the session file fails from here on, so the trial write stops the registration before
  // anything is sent.
  env.failReplaces = true;
  auto client = makeClient();
  std::u16string failure;
  EXPECT_FALSE(client->ensureSession(false, failure));
  EXPECT_EQ(failure, u"Драйвер не может записать файл сеанса в папку данных «" + folder +
                         u"», поэтому не регистрирует кассу на терминале: ключ доступа пропал бы при перезапуске "
                         u"программы. Дайте пользователю, под которым работает программа, право записи в эту папку "
                         u"(или укажите другую папку в переменной среды TAVENOR_DATA) и повторите.");
  EXPECT_TRUE(terminal.requests.empty());
  EXPECT_NE(logText().find(wideToUtf8(failure) + "\r\n"), std::string::npos);

  // The folder becomes unwritable while the terminal answers: the tokens stay in memory only.
  env.failReplaces = false;
  // The switch is thrown inside the exchange because the trial write comes before the request and
  // must succeed, while saving the tokens comes after the reply and must fail.
  env.exchange = [this](const HttpRequest& request) {
    env.failReplaces = true;
    return terminal.exchange(request);
  };
  terminal.queue = {reply(tokens("a2", "r2"))};
  EXPECT_FALSE(client->ensureSession(false, failure));
  EXPECT_EQ(failure, u"Терминал выдал кассе «KASSA1» ключ доступа, но драйвер не смог сохранить его в папке данных «" +
                         folder +
                         u"». Дайте пользователю, под которым работает программа, право записи в эту папку и "
                         u"повторите, не закрывая программу: ключ будет сохранён. Если программу закрыть раньше, "
                         u"кассу придётся отключить в панели администратора терминала и подключить заново.");
  EXPECT_TRUE(client->tokensUnsaved());
  EXPECT_EQ(terminal.requests.size(), 1u);
  // Still unwritable: refused again, and nothing is sent.
  EXPECT_FALSE(client->ensureSession(false, failure));
  EXPECT_EQ(terminal.requests.size(), 1u);

  // Fixed: the held tokens are written and used, without registering again.
  env.failReplaces = false;
  // The exchange set above would make writing fail again at the next request, so the plain one is
  // put back.
  env.exchange = [this](const HttpRequest& request) { return terminal.exchange(request); };
  failure.clear();
  EXPECT_TRUE(client->ensureSession(false, failure)) << wideToUtf8(failure);
  EXPECT_FALSE(client->tokensUnsaved());
  EXPECT_EQ(terminal.requests.size(), 1u);
  // New clients read the tokens from the file, which proves they were stored and not just held in
  // memory.
  EXPECT_EQ(makeClient()->session().access, "a2");
  EXPECT_EQ(makeClient()->session().refresh, "r2");
}

// Both texts name what the system said about the session file and what to do about it.
TEST_F(RegistrationTest, AnUnwritableSessionFileIsExplainedByItsReason) {
  const std::u16string folder = env.dataFolder();
  // The reason decides both the text in brackets and the advice. For a full disk or missing rights
  // the first text also offers another data folder; for a file in use it just asks to wait and
  // repeat.
  const struct {
    Status failure;
    std::u16string before;  // the trial write failed: nothing registered
    std::u16string after;   // the terminal answered: the tokens are held in memory
  } cases[] = {
      {Status(Status::Reason::NoSpace, 0),
       u" (на диске нет места), поэтому не регистрирует кассу на терминале: ключ доступа пропал бы при перезапуске "
       u"программы. Освободите место на диске (или укажите другую папку в переменной среды TAVENOR_DATA) и "
       u"повторите.",
       u" (на диске нет места). Освободите место на диске и повторите, не закрывая программу"},
      {Status(Status::Reason::NoRights, 0),
       u" (нет права записи в эту папку), поэтому не регистрирует кассу на терминале: ключ доступа пропал бы при "
       u"перезапуске программы. Дайте пользователю, под которым работает программа, право записи в эту папку (или "
       u"укажите другую папку в переменной среды TAVENOR_DATA) и повторите.",
       u" (нет права записи в эту папку). Дайте пользователю, под которым работает программа, право записи в эту "
       u"папку и повторите, не закрывая программу"},
      {Status(Status::Reason::InUse, 0),
       u" (файл занят другим процессом), поэтому не регистрирует кассу на терминале: ключ доступа пропал бы при "
       u"перезапуске программы. Подождите несколько секунд и повторите.",
       u" (файл занят другим процессом). Подождите несколько секунд и повторите, не закрывая программу"},
  };
  // The end of the second text is the same for each reason, so the rows stop before it.
  const std::u16string keptTail =
      u": ключ будет сохранён. Если программу закрыть раньше, кассу придётся отключить в панели администратора "
      u"терминала и подключить заново.";
  for (const auto& c : cases) {
    env.failure = c.failure;
    env.failReplaces = true;
    env.exchange = [this](const HttpRequest& request) { return terminal.exchange(request); };
    // A new client each time: the previous one still holds tokens it could not save. The file
    // never received them, so this client has to register.
    auto client = makeClient();
    std::u16string failure;
    EXPECT_FALSE(client->ensureSession(false, failure));
    EXPECT_EQ(failure, u"Драйвер не может записать файл сеанса в папку данных «" + folder + u"»" + c.before);

    env.failReplaces = false;
    env.exchange = [this](const HttpRequest& request) {
      env.failReplaces = true;
      return terminal.exchange(request);
    };
    // The trial write succeeds now, the reply brings tokens, and the save after it fails with the
    // reason of this row.
    terminal.queue = {reply(tokens("a2", "r2"))};
    EXPECT_FALSE(client->ensureSession(false, failure));
    EXPECT_EQ(failure, u"Терминал выдал кассе «KASSA1» ключ доступа, но драйвер не смог сохранить его в папке данных «" +
                           folder + u"»" + c.after + keptTail);
  }
}

}  // namespace
}  // namespace tavenor
