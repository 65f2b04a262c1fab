// The terminal client with its real transport against tavenor-emulator on loopback: one plain
// HTTP and one HTTPS emulator, started by tests/with_emulators.py, which hands over their ports
// in TAVENOR_EMU_HTTP and TAVENOR_EMU_HTTPS. The same program runs natively and, built for
// Windows, under wine, where WinHTTP reaches the Linux emulators on 127.0.0.1. The emulators are
// driven through their control interface with our own httpExchange, so both builds do it alike.
//
// Every test starts from reset emulators and an empty data folder; after each one, no file the
// client wrote may hold any token the emulators handed out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "base/json.h"
#include "base/log.h"
#include "base/redaction.h"
#include "base/testing/loopback_server.h"
#include "base/testing/test_env.h"
#include "base/text.h"
#include "terminal/terminal_client.h"
#include "terminal/testing_operations.h"
#include "terminal/transport_texts.h"

namespace tavenor {
namespace {

const std::u16string KeyChanged = u"Нет связи с терминалом: сертификат терминала не совпадает с сохранённым.";
const std::u16string NotConfirmed =
    u"Терминал не подтвердил регистрацию кассы. Нажмите «Разрешить» на терминале и повторите.";
// What the cashier reads when the terminal drops the connection without an answer: the same on
// every build (WinHTTP's own code for a reply closed unanswered counts as a broken connection).
const std::u16string Dropped = u"Нет связи с терминалом: соединение прервано.";
// ... and when it resets the connection in the middle of the answer.
const std::u16string Reset = u"Нет связи с терминалом: соединение прервано.";

std::string text(const std::u16string& wide) { return wideToUtf8(wide); }

uint16_t portFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? static_cast<uint16_t>(std::atoi(value)) : 0;
}

using testing_support::fileBytes;
using testing_support::writeBytes;
using testing_support::payThrough;
using testing_support::refundThrough;

// The real machine, its data folder the one the test points it at.
class FolderEnv : public EnvWrapper {
 public:
  FolderEnv() : EnvWrapper(Env::Default()) {}
  std::u16string dataFolder() override { return folder; }
  std::u16string folder;
};

// An API request as the emulator logged it.
struct Seen {
  std::string path;
  std::string query;
  std::string accessToken;
  std::string terminalId;
  int64_t httpStatus = 0;
  // "path status", e.g. "/v2/deviceinfo 401"; status 0 when no answer was sent.
  std::string line() const { return path + " " + std::to_string(httpStatus); }
};

std::vector<std::string> lines(const std::vector<Seen>& requests) {
  std::vector<std::string> all;
  for (const Seen& request : requests) all.push_back(request.line());
  return all;
}

// One running emulator, reached for control through the transport under test.
class Emulator {
 public:
  Emulator(const char* variable, bool secure) : port_(portFromEnvironment(variable)), secure_(secure) {}

  uint16_t port() const { return port_; }
  // The address setting of a client: "http://", "https://" or no scheme in front.
  std::u16string address(const char16_t* scheme) const {
    return scheme + utf8ToWide("127.0.0.1:" + std::to_string(port_));
  }

  // A control call under /emulator/; a call the emulator does not accept fails the test.
  JsonValue control(const std::string& call, const std::string& query = "") const {
    HttpRequest request;
    request.host = u"127.0.0.1";
    request.port = port_;
    request.secure = secure_;
    request.pathAndQuery = "/emulator/" + call + (query.empty() ? "" : "?" + query);
    request.connectTimeoutMs = request.sendTimeoutMs = request.receiveTimeoutMs = 5000;
    HttpResult result = httpExchange(request);
    JsonValue body;
    if (!result.completed() || result.httpStatus != 200 || !parseJson(result.responseBody, body))
      ADD_FAILURE() << "control " << request.pathAndQuery << ": " << text(transportFailureText(result)) << " "
                    << result.httpStatus << " " << result.responseBody.substr(0, 200);
    return body;
  }

  // The logged requests after `since`. A request the emulator drops is logged only once it has
  // closed its side, which may come just after the client gave up: with `atLeast`, wait (up to
  // 3 s) until that many are logged.
  std::vector<Seen> requests(int64_t since = 0, size_t atLeast = 0) const {
    std::vector<Seen> all = readLog(since);
    for (int waited = 0; all.size() < atLeast && waited < 3000; waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      all = readLog(since);
    }
    return all;
  }

  std::vector<Seen> readLog(int64_t since) const {
    std::vector<Seen> all;
    const JsonValue log = control("log", "since=" + std::to_string(since));
    for (const JsonValue& entry : log.member("requests").elements) {
      Seen seen;
      seen.path = entry.member("path").asText("");
      seen.query = entry.member("query").asText("");
      seen.accessToken = entry.member("headers").member("accesstoken").asText("");
      seen.terminalId = entry.member("headers").member("terminalid").asText("");
      seen.httpStatus = entry.member("httpStatus").asInt(-1);
      all.push_back(seen);
    }
    return all;
  }

  int64_t lastSeq() const { return control("state").member("log").member("lastSeq").asInt(-1); }

  // API calls of a path that reached the emulator so far, counted on arrival (the log shows a
  // request only once it has been answered).
  int64_t calls(const std::string& path) const {
    return control("state").member("faultPlan").member("calls").member(path).asInt(0);
  }

  // The operation as the terminal's own state shows it (with its transaction identifier even
  // where the status answer leaves it out).
  JsonValue operation(const std::string& processId) const {
    JsonValue state = control("state");
    for (const JsonValue& op : state.member("terminal").member("operations").elements)
      if (op.member("processId").asText("") == processId) return op;
    ADD_FAILURE() << "no operation " << processId;
    return JsonValue();
  }

 private:
  uint16_t port_;
  bool secure_;
};

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(http.port(), 0) << "start this program through tests/with_emulators.py";
    ASSERT_NE(https.port(), 0) << "start this program through tests/with_emulators.py";
    std::random_device random;
    root = std::filesystem::temp_directory_path() /
           ("tavenor-e2e-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(root);
    setLogSwitch(true);
    restart();
  }

  void TearDown() override {
    collectTokens();
    clients.clear();
    // Session files, logs, everything the client wrote in any folder of this test.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::string contents = fileBytes(entry.path());
      for (const std::string& token : tokens)
        EXPECT_EQ(contents.find(token), std::string::npos) << "a token in " << entry.path().u8string();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // A fresh start within a test: both emulators reset, a new empty data folder, the default
  // settings. The tokens handed out so far are remembered first, for the check at the end.
  void restart() {
    collectTokens();
    http.control("reset");
    https.control("reset");
    folder = root / std::to_string(++folders);
    std::filesystem::create_directories(folder);
    setDataFolder(folder);
    settings = DriverSettings();
    settings.cashName = u"E2E";
    settings.pollIntervalMs = 10;
    settings.connectTimeoutSec = 1;
    settings.requestTimeoutSec = 1;
    settings.registerTimeoutSec = 5;
    settings.operationTimeoutSec = 10;
    settings.lostLinkLimit = 20;
  }

  void setDataFolder(const std::filesystem::path& folder) { dataEnv.folder = utf8ToWide(folder.u8string()); }

  TerminalClient& client(const std::u16string& address) {
    settings.address = address;
    clients.push_back(std::make_unique<TerminalClient>(dataEnv, settings));
    return *clients.back();
  }

  // Everything the driver log of the current data folder holds.
  std::string logText() { return testing_support::logText(dataEnv); }

  static bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
  }

  Emulator http{"TAVENOR_EMU_HTTP", false};
  Emulator https{"TAVENOR_EMU_HTTPS", true};
  std::filesystem::path root;
  std::filesystem::path folder;
  int folders = 0;
  DriverSettings settings;
  FolderEnv dataEnv;  // before the clients, which use it until they go
  std::vector<std::unique_ptr<TerminalClient>> clients;

 private:
  // The tokens the emulators saw (access tokens in headers, refresh tokens in revoke queries)
  // and the ones the clients hold.
  void collectTokens() {
    for (const Emulator* emulator : {&http, &https}) {
      for (const Seen& request : emulator->requests()) {
        if (!request.accessToken.empty()) tokens.insert(request.accessToken);
        size_t at = request.query.find("refreshToken=");
        if (at != std::string::npos)
          tokens.insert(request.query.substr(at + 13, request.query.find('&', at) - at - 13));
      }
    }
    for (const auto& c : clients) {
      if (!c->session().access.empty()) tokens.insert(c->session().access);
      if (!c->session().refresh.empty()) tokens.insert(c->session().refresh);
    }
  }

  std::set<std::string> tokens;
};

TEST_F(EmulatorTest, HttpsKeyIsPinnedOnFirstContactAndAChangedKeyIsRefused) {
  https.control("config", "terminalId=T-1");
  TerminalClient& first = client(https.address(u"https://"));
  DeviceInfo info;
  std::u16string failure;
  ASSERT_TRUE(first.getDeviceInfo(info, failure)) << text(failure);
  EXPECT_EQ(info.terminalId, "T-1");
  const std::string pin = first.session().pin;
  ASSERT_EQ(pin.size(), 64u);
  EXPECT_EQ(pin.find_first_not_of("0123456789abcdef"), std::string::npos) << pin;
  const std::filesystem::path file(first.sessionFilePath());
  EXPECT_TRUE(contains(fileBytes(file), R"("scheme":2,"pin":")" + pin + "\",\"host\":"));

  // Later clients present the stored pin, and the same key passes.
  TerminalClient& second = client(https.address(u"https://"));
  EXPECT_EQ(second.session().pin, pin);
  OperationResult payment = payThrough(second, 700);
  EXPECT_TRUE(payment.ok()) << text(payment.error);

  // Another key at the terminal's address: the file names a key the emulator does not have.
  std::string stored = fileBytes(file);
  std::string otherPin(64, pin[0] == 'a' ? 'b' : 'a');
  stored.replace(stored.find(pin), pin.size(), otherPin);
  writeBytes(file, stored);
  https.control("config", "terminalId=T-2");
  const int64_t seq = https.lastSeq();
  TerminalClient& third = client(https.address(u"https://"));
  EXPECT_FALSE(third.getDeviceInfo(info, failure));
  EXPECT_EQ(failure, KeyChanged);
  payment = payThrough(third, 800);
  EXPECT_FALSE(payment.ok());
  EXPECT_EQ(payment.error, KeyChanged);
  // Nothing the impostor said was believed: its terminal identifier was not taken.
  EXPECT_EQ(third.session().terminalId, "T-1");
  EXPECT_EQ(fileBytes(file), stored);
  EXPECT_TRUE(contains(logText(), "удалите этот файл"));
  // No request, and so no token, left: libcurl refuses the key during the handshake, WinHTTP
  // after its token-less probe.
  EXPECT_TRUE(https.requests(seq).empty());
}

TEST_F(EmulatorTest, SchemeIsFoundByTheFirstReplyAndRemembered) {
  struct Case {
    const Emulator* emulator;
    Scheme scheme;
    int inFile;
    bool plainAttemptFails;
  } cases[] = {{&https, Scheme::Https, 2, true}, {&http, Scheme::Http, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inFile);
    restart();
    TerminalClient& first = client(c.emulator->address(u""));
    DeviceInfo info;
    std::u16string failure;
    ASSERT_TRUE(first.getDeviceInfo(info, failure)) << text(failure);
    EXPECT_EQ(first.session().scheme, c.scheme);
    EXPECT_EQ(contains(logText(), "HTTP /v2/register: "), c.plainAttemptFails);
    EXPECT_EQ(first.session().pin.empty(), c.scheme == Scheme::Http);
    EXPECT_TRUE(
        contains(fileBytes(std::filesystem::path(first.sessionFilePath())), "\"scheme\":" + std::to_string(c.inFile)));

    // A new client reads the scheme and uses it alone: no failed attempt over the other one.
    const size_t mark = logText().size();
    TerminalClient& second = client(c.emulator->address(u""));
    EXPECT_EQ(second.session().scheme, c.scheme);
    OperationResult payment = payThrough(second, 100);
    EXPECT_TRUE(payment.ok()) << text(payment.error);
    std::string later = logText().substr(mark);
    EXPECT_FALSE(contains(later, "HTTP /v2/")) << later;
    EXPECT_FALSE(contains(later, "HTTPS /v2/")) << later;
  }
}

TEST_F(EmulatorTest, TransportFailuresBecomeTheCashiersTexts) {
  struct Case {
    const char* fault;  // on /v2/deviceinfo
    std::u16string failure;
  } cases[] = {
      {"kind=close", Dropped},
      {"kind=reset", Reset},
      {"kind=nonjson", u"Терминал вернул непонятный ответ (HTTP 500)."},
      {"kind=big", u"Терминал вернул непонятный ответ (HTTP 200)."},
      {"kind=redirect&location=/v2/deviceinfo", u"Терминал вернул непонятный ответ (HTTP 302)."},
      {"kind=error&statusCode=106", u"Оплаты на терминале заблокированы."},
      {"kind=error&statusCode=102&message=Bad%20value", u"Терминал вернул ошибку: Bad value (код 102)."},
      // Beyond the receive time-out of one second.
      {"kind=delay&ms=2500", u"Нет связи с терминалом: таймаут ответа."},
  };
  DeviceInfo info;
  std::u16string failure;
  for (const Emulator* emulator : {&http, &https}) {
    TerminalClient& terminal = client(emulator->address(u""));
    ASSERT_TRUE(terminal.getDeviceInfo(info, failure)) << text(failure);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.fault) + (emulator == &https ? " over HTTPS" : " over HTTP"));
      emulator->control("fault", std::string("path=/v2/deviceinfo&") + c.fault);
      const int64_t before = emulator->calls("*");
      failure.clear();
      EXPECT_FALSE(terminal.getDeviceInfo(info, failure));
      EXPECT_EQ(text(failure), text(c.failure));
      // One request: not repeated, and a redirect not followed.
      EXPECT_EQ(emulator->calls("*"), before + 1);
    }
  }
  // Nothing listens on the port.
  TerminalClient& nowhere = client(utf8ToWide("127.0.0.1:" + std::to_string(testing::refusedPort())));
  EXPECT_FALSE(nowhere.getDeviceInfo(info, failure));
  EXPECT_EQ(text(failure), "Нет связи с терминалом: нет соединения с терминалом.");

  // Nothing answers within the connect time-out: the request never left, so the other scheme is
  // tried as well (unlike a reply that does not come after sending).
  testing::FullListener silent;
  TerminalClient& unreachable = client(utf8ToWide("127.0.0.1:" + std::to_string(silent.port())));
  EXPECT_FALSE(unreachable.getDeviceInfo(info, failure));
  EXPECT_EQ(text(failure), "Нет связи с терминалом: нет соединения с терминалом (таймаут).");
  std::string log = logText();
  EXPECT_TRUE(contains(log, "HTTP /v2/register: нет соединения с терминалом (таймаут)")) << log;
  EXPECT_TRUE(contains(log, "HTTPS /v2/register: нет соединения с терминалом (таймаут)")) << log;
}

TEST_F(EmulatorTest, RegistrationWaitsForTheCashierToAllowIt) {
  http.control("config", "registerDelayMs=manual");
  // The cashier presses "allow" on the terminal once the request shows there.
  std::thread cashier([this] {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      JsonValue state = http.control("state");
      for (const JsonValue& registration : state.member("terminal").member("registrations").elements) {
        if (registration.member("state").asText("") == "pending") {
          http.control("register/allow", "name=E2E");
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  TerminalClient& terminal = client(http.address(u"http://"));
  DeviceInfo info;
  std::u16string failure;
  bool ok = terminal.getDeviceInfo(info, failure);
  cashier.join();
  ASSERT_TRUE(ok) << text(failure);
  EXPECT_TRUE(contains(logText(), "Регистрация кассы (register)"));
  std::vector<Seen> seen = http.requests();
  EXPECT_EQ(lines(seen), (std::vector<std::string>{"/v2/register 200", "/v2/deviceinfo 200"}));
  EXPECT_EQ(seen[0].query, "name=E2E");
  EXPECT_TRUE(seen[0].accessToken.empty());
  EXPECT_EQ(seen[1].accessToken, terminal.session().access);

  // Another computer (another data folder) under the same cash name: the terminal knows it.
  const std::filesystem::path elsewhere = folder / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  setDataFolder(elsewhere);
  TerminalClient& stranger = client(http.address(u"http://"));
  EXPECT_FALSE(stranger.getDeviceInfo(info, failure));
  EXPECT_EQ(failure,
            u"Терминал считает кассу «E2E» уже подключённой, а ключ доступа на этом компьютере утерян. Отключите её "
            u"в панели администратора терминала либо задайте другое имя кассы в настройках драйвера.");
  setDataFolder(folder);
}

TEST_F(EmulatorTest, UnconfirmedRegistrationEndsAtItsTimeOutWithoutTryingHttps) {
  http.control("config", "registerDelayMs=manual");
  settings.registerTimeoutSec = 1;
  TerminalClient& terminal = client(http.address(u""));
  DeviceInfo info;
  std::u16string failure;
  EXPECT_FALSE(terminal.getDeviceInfo(info, failure));
  EXPECT_EQ(failure, NotConfirmed);
  // The request reached the terminal, so the answer that did not come is not sought elsewhere.
  std::string log = logText();
  EXPECT_TRUE(contains(log, "HTTP /v2/register: таймаут ответа")) << log;
  EXPECT_FALSE(contains(log, "HTTPS")) << log;
  EXPECT_EQ(terminal.session().scheme, Scheme::Unknown);
  EXPECT_TRUE(terminal.session().access.empty());
}

TEST_F(EmulatorTest, RefusedSessionIsRenewedOnceAndTheRequestRepeatedOnce) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> control;  // calls before the request
    std::vector<std::string> seen;
    std::u16string failure;  // empty: device information succeeds
  } cases[] = {
      {"expired at the terminal",
       {{"session/expire", ""}},
       {"/v2/deviceinfo 401", "/v2/revoke 200", "/v2/deviceinfo 200"},
       u""},
      {"forgotten by the terminal",
       {{"session/revoke", ""}},
       {"/v2/deviceinfo 401", "/v2/revoke 200", "/v2/register 200", "/v2/deviceinfo 200"},
       u""},
      {"refused once",
       {{"fault", "path=/v2/deviceinfo&kind=unauthorized"}},
       {"/v2/deviceinfo 401", "/v2/revoke 200", "/v2/deviceinfo 200"},
       u""},
      {"refused with 403",
       {{"fault", "path=/v2/deviceinfo&kind=error&http=403&statusCode=403"}},
       {"/v2/deviceinfo 403", "/v2/revoke 200", "/v2/deviceinfo 200"},
       u""},
      {"refused twice: repeated once only",
       {{"fault", "path=/v2/deviceinfo&kind=unauthorized&count=2"}},
       {"/v2/deviceinfo 401", "/v2/revoke 200", "/v2/deviceinfo 401"},
       u"Терминал вернул ошибку 401."},
      {"401 for an unsupported request is no refusal",
       {{"fault", "path=/v2/deviceinfo&kind=unauthorized&errorText=Unsupported"}},
       {"/v2/deviceinfo 401"},
       u"Терминал вернул ошибку: Unsupported (код 401)."},
      {"renewal unanswered",
       {{"session/expire", ""}, {"fault", "path=/v2/revoke&kind=close"}},
       {"/v2/deviceinfo 401", "/v2/revoke 0"},
       Dropped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    DeviceInfo info;
    std::u16string failure;
    ASSERT_TRUE(client(http.address(u"http://")).getDeviceInfo(info, failure)) << text(failure);
    const std::string firstAccess = clients.back()->session().access;
    for (const auto& [call, query] : c.control) http.control(call, query);
    const int64_t seq = http.lastSeq();
    TerminalClient& terminal = client(http.address(u"http://"));
    EXPECT_EQ(terminal.getDeviceInfo(info, failure), c.failure.empty());
    if (!c.failure.empty()) {
      EXPECT_EQ(text(failure), text(c.failure));
    }
    std::vector<Seen> seen = http.requests(seq, c.seen.size());
    EXPECT_EQ(lines(seen), c.seen);
    if (seen.size() > 1 && c.failure.empty()) {
      EXPECT_EQ(seen.front().accessToken, firstAccess);
      EXPECT_EQ(seen.back().accessToken, terminal.session().access);
      EXPECT_NE(terminal.session().access, firstAccess);
      EXPECT_TRUE(contains(logText(), "Сеанс отвергнут, обновляем"));
    }
  }
}

TEST_F(EmulatorTest, SessionCloseToItsExpiryIsRenewedBeforeTheRequest) {
  // The terminal's expiry (its local time) lies less than five minutes ahead.
  http.control("config", "tokenLifetimeSec=200");
  TerminalClient& terminal = client(http.address(u"http://"));
  TerminalReply reply;
  std::u16string failure;
  ASSERT_TRUE(terminal.sendAuthorized("/v2/deviceinfo", "", 1000, reply, failure)) << text(failure);
  const std::string firstAccess = terminal.session().access;
  ASSERT_TRUE(terminal.sendAuthorized("/v2/deviceinfo", "", 1000, reply, failure)) << text(failure);
  EXPECT_EQ(reply.statusCode, 0);
  std::vector<Seen> seen = http.requests();
  EXPECT_EQ(lines(seen), (std::vector<std::string>{"/v2/register 200", "/v2/deviceinfo 200", "/v2/revoke 200",
                                                   "/v2/deviceinfo 200"}));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(seen[2].accessToken.empty());
  EXPECT_EQ(seen[3].accessToken, terminal.session().access);
  EXPECT_NE(terminal.session().access, firstAccess);
  EXPECT_TRUE(contains(logText(), "Обновление сеанса (revoke)"));
}

TEST_F(EmulatorTest, DeviceInformationKeepsTheTerminalIdentifier) {
  http.control("config", "terminalId=T-42&serialNum=SN-7&posNum=3");
  TerminalClient& terminal = client(http.address(u"http://"));
  const std::filesystem::path file(terminal.sessionFilePath());
  DeviceInfo info;
  std::u16string failure;
  ASSERT_TRUE(terminal.getDeviceInfo(info, failure)) << text(failure);
  EXPECT_EQ(info.serialNum, "SN-7");
  EXPECT_EQ(info.terminalId, "T-42");
  EXPECT_EQ(info.posNum, "3");
  EXPECT_TRUE(contains(fileBytes(file), R"("terminalId":"T-42")"));
  EXPECT_TRUE(http.requests().back().terminalId.empty());  // not known before the answer

  // A new client sends it with every session request; the same identifier leaves the file as it
  // is (a member the client does not write marks it).
  std::string marked = fileBytes(file);
  marked.insert(marked.size() - 1, R"(,"mark":1)");
  writeBytes(file, marked);
  TerminalClient& later = client(http.address(u"http://"));
  ASSERT_TRUE(later.getDeviceInfo(info, failure)) << text(failure);
  EXPECT_TRUE(payThrough(later, 100).ok());
  for (const Seen& request : http.requests(2)) EXPECT_EQ(request.terminalId, "T-42") << request.path;
  EXPECT_EQ(fileBytes(file), marked);

  // An answer without an identifier clears it.
  http.control("config", "terminalId=");
  ASSERT_TRUE(later.getDeviceInfo(info, failure)) << text(failure);
  EXPECT_TRUE(info.terminalId.empty());
  EXPECT_TRUE(contains(fileBytes(file), R"("terminalId":"")"));
}

TEST_F(EmulatorTest, PaymentAndRefundSendTheirExactQueries) {
  TerminalClient& terminal = client(http.address(u"http://"));
  http.control("outcome", "kind=alaqan");
  OperationResult payment = payThrough(terminal, 1500);
  ASSERT_TRUE(payment.ok()) << text(payment.error);
  EXPECT_EQ(payment.method, "alaqan");
  EXPECT_FALSE(payment.transactionId.empty());

  http.control("outcome", "kind=alaqan&noTransactionId=true");
  OperationResult refund = refundThrough(terminal, 500, "alaqan", payment.transactionId);
  ASSERT_TRUE(refund.ok()) << text(refund.error);
  // The refund's answer carries no identifier of its own: the refunded one stands in.
  EXPECT_EQ(refund.transactionId, payment.transactionId);

  OperationResult unknown = refundThrough(terminal, 100, "alaqan", "A B/1");
  EXPECT_FALSE(unknown.ok());
  EXPECT_EQ(text(unknown.error), "Терминал не нашёл транзакцию.");
  OperationResult tooMuch = refundThrough(terminal, 1001, "alaqan", payment.transactionId);
  EXPECT_FALSE(tooMuch.ok());
  EXPECT_TRUE(contains(text(tooMuch.error), "(код 102).")) << text(tooMuch.error);

  std::vector<std::string> starts;
  for (const Seen& request : http.requests())
    if (request.path == "/v2/payment" || request.path == "/v2/refund")
      starts.push_back(request.path + "?" + request.query);
  EXPECT_EQ(starts,
            (std::vector<std::string>{
                "/v2/payment?amount=1500&owncheque=false",
                "/v2/refund?amount=500&method=alaqan&transactionId=" + payment.transactionId + "&owncheque=false",
                "/v2/refund?amount=100&method=alaqan&transactionId=A%20B%2F1&owncheque=false",
                "/v2/refund?amount=1001&method=alaqan&transactionId=" + payment.transactionId + "&owncheque=false",
            }));
  // As the log writes them: a run of 13 or more digits in a random identifier is masked there
  // like a card number.
  std::string log = logText();
  EXPECT_TRUE(contains(log, maskCardNumbers("Оплата 1500 ₸ начата, операция " + payment.processId)));
  EXPECT_TRUE(contains(log, maskCardNumbers("Возврат 500 ₸ начат, операция " + refund.processId)));
}

TEST_F(EmulatorTest, PollingEndsAsTheTerminalSays) {
  enum class Id { Own, Rrn, OrderNumber, None };
  struct Case {
    const char* outcome;
    const char* method;  // empty: the operation fails
    Id id;
    std::u16string error;
    int actualizes;
  } cases[] = {
      {"kind=card", "card", Id::Own, u"", 0},
      {"kind=qr", "qr", Id::Own, u"", 0},
      {"kind=alaqan", "alaqan", Id::Own, u"", 0},
      {"kind=card&noTransactionId=true", "card", Id::Rrn, u"", 0},
      {"kind=qr&noTransactionId=true", "qr", Id::OrderNumber, u"", 0},
      {"kind=alaqan&noTransactionId=true", "alaqan", Id::None, u"", 0},
      {"kind=qr&methodCase=upper", "qr", Id::Own, u"", 0},
      {"kind=decline", "", Id::None, u"Терминал отклонил операцию: Операция отклонена банком", 0},
      {"kind=decline&subStatus=NoFunds&message=Insufficient%20funds", "", Id::None,
       u"Терминал отклонил операцию: Insufficient funds", 0},
      {"kind=cancel", "", Id::None, u"Операция отменена на терминале.", 0},
      {"kind=unknown&then=qr", "qr", Id::Own, u"", 1},
      {"kind=unknown&then=cancel", "", Id::None, u"Операция отменена на терминале.", 1},
  };
  TerminalClient& terminal = client(http.address(u"http://"));
  int64_t amount = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    http.control("outcome", c.outcome);
    const int64_t seq = http.lastSeq();
    OperationResult result = payThrough(terminal, ++amount);
    EXPECT_EQ(text(result.error), text(c.error));
    EXPECT_EQ(result.ok(), c.error.empty());
    EXPECT_EQ(result.method, c.method);
    JsonValue op = http.operation(result.processId);
    const JsonValue& cheque = op.member("chequeInfo");
    const std::string expectedId[] = {op.member("transactionId").asText(""), cheque.member("rrn").asText(""),
                                      cheque.member("orderNumber").asText(""), ""};
    EXPECT_EQ(result.transactionId, expectedId[static_cast<int>(c.id)]);
    if (c.id == Id::Rrn || c.id == Id::OrderNumber) {
      EXPECT_FALSE(result.transactionId.empty());
    }
    EXPECT_EQ(result.cardMask, cheque.member("cardMask").asText(""));
    EXPECT_EQ(result.authorizationCode, cheque.member("authorizationCode").asText(""));
    if (std::string(c.method) == "card") {
      EXPECT_FALSE(result.cardMask.empty());
    }
    int actualizes = 0;
    for (const Seen& request : http.requests(seq)) actualizes += request.path == "/v2/actualize";
    EXPECT_EQ(actualizes, c.actualizes);
  }
}

TEST_F(EmulatorTest, PollingGivesUpOnTimeOutLostLinkOrATerminalError) {
  const std::u16string timedOut =
      u"Терминал не завершил операцию за 1 с (операция ";
  struct Case {
    const char* name;
    const char* outcome;
    std::vector<std::string> faults;
    std::u16string error;  // the time-out text ends with the operation identifier
    std::vector<int64_t> firstStatuses;
    int actualizes;
  } cases[] = {
      {"no end within the operation time-out", "kind=manual", {}, timedOut, {200, 200}, 0},
      {"three status requests unanswered",
       "kind=manual",
       {"path=/v2/status&kind=close&count=3"},
       u"Потеряна связь с терминалом во время операции. " + Dropped + std::u16string(CheckTerminalAdvice),
       {0, 0, 0},
       0},
      {"an answer between failures resets the count",
       "kind=manual",
       {"path=/v2/status&kind=close&count=2", "path=/v2/status&kind=close&call=4&count=2"},
       timedOut,
       {0, 0, 200, 0, 0, 200},
       0},
      {"a terminal error mid-poll",
       "kind=manual",
       {"path=/v2/status&kind=error&statusCode=101&call=2"},
       u"Терминал не нашёл такую операцию." + std::u16string(CheckTerminalAdvice),
       {200, 200},
       0},
      // A refresh that gets no answer is not asked again within ten seconds.
      {"unknown, its refresh unanswered", "kind=unknown", {"path=/v2/actualize&kind=close"}, timedOut, {200, 200}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    settings.operationTimeoutSec = 1;
    settings.lostLinkLimit = 3;
    http.control("outcome", c.outcome);
    for (const std::string& fault : c.faults) http.control("fault", fault);
    OperationResult result = payThrough(client(http.address(u"http://")), 900);
    EXPECT_FALSE(result.ok());
    std::u16string expected =
        c.error == timedOut ? timedOut + utf8ToWide(result.processId) + u")." + CheckTerminalAdvice : c.error;
    EXPECT_EQ(text(result.error), text(expected));
    EXPECT_FALSE(result.processId.empty());
    std::vector<int64_t> statuses;
    int actualizes = 0;
    for (const Seen& request : http.requests()) {
      if (request.path == "/v2/status") statuses.push_back(request.httpStatus);
      actualizes += request.path == "/v2/actualize";
    }
    EXPECT_EQ(actualizes, c.actualizes);
    ASSERT_GE(statuses.size(), c.firstStatuses.size());
    if (c.error != timedOut) {
      EXPECT_EQ(statuses.size(), c.firstStatuses.size());
    }
    statuses.resize(c.firstStatuses.size());
    EXPECT_EQ(statuses, c.firstStatuses);
    // The operation has not ended at the terminal: the cashier is told to check it there.
    EXPECT_NE(http.operation(result.processId).member("status").asText(""), "success");
  }
}

}  // namespace
}  // namespace tavenor
