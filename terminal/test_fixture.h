// Shared fixture of the terminal client's unit tests: a TestEnv (a private data folder, a clock
// that sleeps instantly) with a scripted terminal behind its HTTP exchange.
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
#include "base/testing/scripted_terminal.h"
#include "base/testing/test_env.h"
#include "base/text.h"
#include "terminal/terminal_client.h"

namespace tavenor {
namespace testing_support {

// The text is joined without escaping, so tokens must hold no quotes or backslashes. tokens("a")
// gives {"statusCode":0,"data":{"accessToken":"a"}}; an empty refresh leaves refreshToken out
// altogether instead of sending it empty.
inline std::string tokens(const std::string& access, const std::string& refresh = "") {
  std::string data = "\"accessToken\":\"" + access + "\"";
  if (!refresh.empty()) data += ",\"refreshToken\":\"" + refresh + "\"";
  return R"({"statusCode":0,"data":{)" + data + "}}";
}

class ClientTest : public ::testing::Test {
 protected:
  static constexpr uint64_t StartTick = 5000000;
  static constexpr int64_t Now = 1700000000;

  void SetUp() override {
    // The lambda reaches terminal through this at each exchange, so a test may script replies
    // after SetUp has run.
    env.exchange = [this](const HttpRequest& request) { return terminal.exchange(request); };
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

  std::unique_ptr<TerminalClient> makeClient() { return std::make_unique<TerminalClient>(env, settings); }

  // A client whose session file holds a fresh plain-text session.
  std::unique_ptr<TerminalClient> makeSessionClient(const std::string& terminalId = "", int scheme = 1) {
    // The first client is made only to ask for the path of the session file and is dropped at
    // once. The file is written before the second client is constructed, so the returned one finds
    // it however early it reads it. With now at 1700000000 the session expires at 1700003600.
    std::u16string path = makeClient()->sessionFilePath();
    writeBytes(path, R"({"access":"acc-1","refresh":"ref-1","expires":)" + std::to_string(now + 3600) +
                         R"(,"terminalId":")" + terminalId + R"(","scheme":)" + std::to_string(scheme) + "}");
    return makeClient();
  }

  std::string logText() { return env.logText(); }

  TestEnv env;
  // Like tick and now below, this refers into env, so a test that assigns tick moves the client's
  // clock. Members are initialised in the order they are declared: env must stay above them.
  const std::filesystem::path& folder = env.folder.fsPath();
  DriverSettings settings;
  ScriptedTerminal terminal;
  uint64_t& tick = env.tick;
  int64_t& now = env.now;
};

}  // namespace testing_support
}  // namespace tavenor
