/*
 * Follows tokens through a whole sequence of registration, two session renewals and a payment,
 * then searches the log and the session file for them. The scripted replies make the client use
 * each token in a header or a query before the search. A second client finally loads the file, to
 * show that the stored form can still be read back.
 */
#include "terminal/test_fixture.h"
#include "terminal/testing_operations.h"

namespace tavenor {
namespace {

using namespace testing_support;

using SecretsTest = ClientTest;

// Every token the terminal hands out, followed through registration, renewals, device
// information and a payment: neither the log nor the session file may ever show one.
TEST_F(SecretsTest, TokensNeverReachTheLogOrTheFileInTheClear) {
  const std::vector<std::string> secrets = {"AccessSecret1", "RefreshSecret1", "AccessSecret2", "RefreshSecret2",
                                            "AccessSecret3"};
  auto client = makeClient();
  // The refused first exchange does not end the call. Tokens and device information follow; then
  // the payment is rejected, renewed through revoke and repeated. The status poll is rejected with
  // 403, its revoke is refused, and a new registration brings the last token.
  terminal.queue = {refused(),
                    reply(tokens(secrets[0], secrets[1]), 200, std::string(64, 'c')),
                    reply(R"({"statusCode":0,"data":{"terminalId":"TID"}})"),
                    reply(R"({"statusCode":1,"errorText":"Session expires"})"),
                    reply(tokens(secrets[2], secrets[3])),
                    reply(R"({"statusCode":0,"data":{"processId":"P"}})"),
                    reply("", 403),
                    reply(R"({"statusCode":2})"),
                    reply(tokens(secrets[4])),
                    reply(R"({"statusCode":0,"data":{"status":"success"}})")};
  DeviceInfo info;
  std::u16string failure;
  ASSERT_TRUE(client->getDeviceInfo(info, failure)) << wideToUtf8(failure);
  EXPECT_TRUE(payThrough(*client, 100).ok());
  // An empty queue shows that the sequence ran to its end and every token was handed out.
  EXPECT_TRUE(terminal.queue.empty());
  EXPECT_EQ(terminal.requests[6].headerAccessToken, secrets[2]);
  EXPECT_EQ(terminal.requests[7].pathAndQuery, "/v2/revoke?name=KASSA1&refreshToken=" + secrets[3]);
  EXPECT_EQ(terminal.requests.back().headerAccessToken, secrets[4]);

  std::string log = logText();
  std::string file = fileBytes(client->sessionFilePath());
  // These two checks keep the search below from passing on an empty log or file.
  ASSERT_NE(log.find("-> /v2/payment?amount=100&owncheque=false"), std::string::npos);
  ASSERT_NE(file.find(R"("terminalId":"TID")"), std::string::npos);
  for (const std::string& secret : secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
  }
  auto reloaded = makeClient();
  EXPECT_EQ(reloaded->session().access, secrets[4]);
  EXPECT_TRUE(reloaded->session().refresh.empty());  // cleared by the refused revoke
}

}  // namespace
}  // namespace tavenor
