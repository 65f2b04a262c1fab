// Shared fixture of the terminal client's unit tests: a private data directory, a scripted
// terminal in place of the HTTP exchange and a clock that sleeps instantly.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/testing/test_env.h"
#include "base/text.h"
#include "terminal/terminal_client.h"

namespace tavenor {
namespace testing_support {

inline HttpResult reply(const std::string& body, uint32_t status = 200, std::string serverKey = "") {
  HttpResult result;
  result.outcome = HttpOutcome::Completed;
  result.httpStatus = status;
  result.responseBody = body;
  result.serverKeySha256 = std::move(serverKey);
  return result;
}

// A failed exchange as a transport reports it: what became of the request and why.
inline HttpResult failure(HttpOutcome outcome, HttpFailure kind) {
  HttpResult result;
  result.outcome = outcome;
  result.failure = kind;
  return result;
}

inline HttpResult refused() { return failure(HttpOutcome::NotSent, HttpFailure::CannotConnect); }
inline HttpResult lateReply() { return failure(HttpOutcome::TimedOutAfterSend, HttpFailure::TimedOut); }
inline HttpResult broken() { return failure(HttpOutcome::LostAfterSend, HttpFailure::ConnectionBroken); }
inline HttpResult pinMismatch() { return failure(HttpOutcome::KeyChanged, HttpFailure::SecureChannel); }

inline std::string tokens(const std::string& access, const std::string& refresh = "") {
  std::string data = "\"accessToken\":\"" + access + "\"";
  if (!refresh.empty()) data += ",\"refreshToken\":\"" + refresh + "\"";
  return R"({"statusCode":0,"data":{)" + data + "}}";
}

// A terminal that answers from a queue of scripted results, then from handler (when set), then
// refuses; it records every request.
struct ScriptedTerminal {
  std::deque<HttpResult> queue;
  std::function<HttpResult(const HttpRequest&)> handler;
  std::vector<HttpRequest> requests;

  HttpResult exchange(const HttpRequest& request) {
    requests.push_back(request);
    if (!queue.empty()) {
      HttpResult next = queue.front();
      queue.pop_front();
      return next;
    }
    return handler ? handler(request) : refused();
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> list;
    for (const HttpRequest& request : requests) list.push_back(request.pathAndQuery);
    return list;
  }
};

class ClientTest : public ::testing::Test {
 protected:
  static constexpr uint64_t StartTick = 5000000;
  static constexpr int64_t Now = 1700000000;

  void SetUp() override {
    env.fakeClock = true;
    env.tick = StartTick;
    env.now = Now;
    setLogSwitch(true);
    settings.address = u"127.0.0.1";
    settings.cashName = u"KASSA1";
    settings.pollIntervalMs = 1000;
    settings.operationTimeoutSec = 300;
    settings.connectTimeoutSec = 2;
    settings.requestTimeoutSec = 3;
    settings.registerTimeoutSec = 7;
  }

  std::unique_ptr<TerminalClient> makeClient() {
    return std::make_unique<TerminalClient>(env, settings,
                                            [this](const HttpRequest& request) { return terminal.exchange(request); });
  }

  // A client whose session file holds a fresh plain-text session.
  std::unique_ptr<TerminalClient> makeSessionClient(const std::string& terminalId = "", int scheme = 1) {
    std::u16string path = makeClient()->sessionFilePath();
    writeBytes(path, R"({"access":"acc-1","refresh":"ref-1","expires":)" + std::to_string(now + 3600) +
                        R"(,"terminalId":")" + terminalId + R"(","scheme":)" + std::to_string(scheme) + "}");
    return makeClient();
  }

  std::string logText() { return env.logText(); }

  TestEnv env;
  const std::filesystem::path& folder = env.folder.fsPath();
  DriverSettings settings;
  ScriptedTerminal terminal;
  uint64_t& tick = env.tick;
  int64_t& now = env.now;
};

}  // namespace testing_support
}  // namespace tavenor
