/*
 * Checks getDeviceInfo against scripted terminal replies. Where traffic is expected, a test fills
 * terminal.queue, makes the call, then looks at the result, the recorded requests and the session
 * file. Clients of one test share that file, so a later one starts from what an earlier one saved.
 * Settings are copied into a client when it is built, so the address has to be set first.
 */
#include "terminal/test_fixture.h"

namespace tavenor {
namespace {

using namespace testing_support;

using DeviceInfoTest = ClientTest;

TEST_F(DeviceInfoTest, EmptyHostFailsWithoutTraffic) {
  // Without its spaces and scheme this address leaves no host, so the call ends before any session
  // is sought.
  settings.address = u" https:// ";
  DeviceInfo info;
  std::u16string failure;
  EXPECT_FALSE(makeClient()->getDeviceInfo(info, failure));
  EXPECT_EQ(failure, u"Не указан адрес терминала.");
  EXPECT_TRUE(terminal.requests.empty());
}

TEST_F(DeviceInfoTest, FirstUseRegistersAndRemembersTheTerminalId) {
  settings.address = u"http://127.0.0.1";
  auto client = makeClient();
  terminal.queue = {reply(tokens("acc-9", "ref-9")),
                    reply(R"({"statusCode":0,"data":{"serialNum":12345,"terminalId":"T-1","posNum":"P"}})")};
  DeviceInfo info;
  std::u16string failure;
  ASSERT_TRUE(client->getDeviceInfo(info, failure)) << wideToUtf8(failure);
  EXPECT_EQ(info.serialNum, "12345");
  EXPECT_EQ(info.terminalId, "T-1");
  EXPECT_EQ(info.posNum, "P");
  ASSERT_EQ(terminal.targets(), (std::vector<std::string>{"/v2/register?name=KASSA1", "/v2/deviceinfo"}));
  EXPECT_EQ(terminal.requests[1].headerAccessToken, "acc-9");
  // The identifier is learnt from this very answer, so the request asking for it cannot carry it
  // yet.
  EXPECT_TRUE(terminal.requests[1].headerTerminalId.empty());
  EXPECT_NE(fileBytes(client->sessionFilePath()).find(R"("terminalId":"T-1")"), std::string::npos);

  // One queued reply is enough here: the tokens come from the session file, so no registration
  // precedes the request.
  auto next = makeClient();
  terminal.queue = {reply(R"({"statusCode":0,"data":{}})")};
  EXPECT_TRUE(next->getDeviceInfo(info, failure));
  EXPECT_EQ(terminal.requests.back().headerTerminalId, "T-1");
  EXPECT_EQ(terminal.requests.back().headerAccessToken, "acc-9");
}

TEST_F(DeviceInfoTest, StoredIdentifierIsReplacedOnlyWhenItChanges) {
  // Every case starts with T-1 stored. A missing identifier reads as empty and so clears it; the
  // one with a line break fails isHeaderSafe, becomes empty and clears it too.
  struct Case {
    std::string data;
    std::string stored;
    bool rewritten;
  } cases[] = {
      {R"({"terminalId":"T-1","serialNum":"S"})", "T-1", false},
      {R"({"serialNum":"S"})", "", true},
      {R"({"terminalId":"T-2"})", "T-2", true},
      {R"({"terminalId":"T-3\r\nX-Evil: 1"})", "", true},
  };
  for (const Case& c : cases) {
    auto client = makeSessionClient("T-1");
    std::string before = fileBytes(client->sessionFilePath());
    terminal.queue = {reply(R"({"statusCode":0,"data":)" + c.data + "}")};
    DeviceInfo info;
    std::u16string failure;
    ASSERT_TRUE(client->getDeviceInfo(info, failure));
    EXPECT_EQ(info.terminalId, c.stored);
    EXPECT_EQ(client->session().terminalId, c.stored);
    EXPECT_EQ(fileBytes(client->sessionFilePath()) != before, c.rewritten) << c.data;
    // A fresh client reads the file, which shows that disk and memory agree.
    EXPECT_EQ(makeClient()->session().terminalId, c.stored);
  }
}

TEST_F(DeviceInfoTest, FailedRepliesGiveTheirTexts) {
  struct Case {
    std::vector<HttpResult> results;
    std::u16string failure;
  } cases[] = {
      {{refused()}, u"Нет связи с терминалом: нет соединения с терминалом."},
      {{reply("garbage", 200)}, u"Терминал вернул непонятный ответ (HTTP 200)."},
      {{reply(R"({"statusCode":100})")}, u"У терминала нет интернета."},
      // A refused session is renewed and asked once more.
      {{reply("", 401), reply(tokens("acc-2")), reply(R"({"statusCode":106})")}, u"Оплаты на терминале заблокированы."},
  };
  for (const Case& c : cases) {
    auto client = makeSessionClient();
    terminal.queue.assign(c.results.begin(), c.results.end());
    DeviceInfo info;
    std::u16string failure;
    EXPECT_FALSE(client->getDeviceInfo(info, failure));
    EXPECT_EQ(failure, c.failure);
    // A reply left over would mean the client stopped early; the 401 case must use all three.
    EXPECT_TRUE(terminal.queue.empty());
  }
}

}  // namespace
}  // namespace tavenor
