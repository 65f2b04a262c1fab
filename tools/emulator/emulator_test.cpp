// The emulator over real HTTP and HTTPS on loopback, driven as the driver and the end-to-end
// tests drive it: terminal API under /v2/, control interface under /emulator/.
#include "emulator_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

namespace tavenor::emulator {
namespace {

// A request that fails in transport leaves these defaults: no answer, HTTP status 0 and an empty
// body. The member helpers below then find nothing, so a check for a zero statusCode fails without
// a separate test of answered.
struct Answer {
  bool answered = false;  // an HTTP response arrived complete
  int http = 0;
  std::string body;
};

// Finds the first string member of this name at any depth by text search, without parsing the
// JSON. The value comes back with its escapes still in place. An absent member, an empty one and
// one that is not a string all give an empty result. The name goes into the pattern as it is, so
// it must hold no regex characters.
std::string textMember(const std::string& body, const std::string& name) {
  std::smatch match;
  // A backslash is consumed together with the character after it, so an escaped quote inside the
  // value does not end the match.
  std::regex pattern("\"" + name + "\":\"((?:[^\"\\\\]|\\\\.)*)\"");
  return std::regex_search(body, match, pattern) ? match[1].str() : std::string();
}

// Like textMember() it takes the first match at any depth. The result -999 stands for an absent
// member, which keeps it apart from a real 0, the statusCode of success.
long long numberMember(const std::string& body, const std::string& name) {
  std::smatch match;
  std::regex pattern("\"" + name + "\":(-?[0-9]+)");
  return std::regex_search(body, match, pattern) ? std::stoll(match[1].str()) : -999;
}

// The parameter selects HTTPS (true) or plain HTTP (false). Each test gets its own server, so
// registrations, queued faults and the log do not carry over from one test to the next.
class EmulatorTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ServerOptions options;
    // The system picks a free port, so test runs side by side do not collide; url() supplies the
    // real port to the clients.
    options.port = 0;
    options.https = GetParam();
    // Without delays a registration or payment does not wait on a timer. Tests that need something
    // held switch to manual through the control interface.
    options.model.registerDelayMs = 0;
    options.model.autoOutcome.delayMs = 0;
    server_ = std::make_unique<EmulatorServer>(options);
    std::string error;
    // A fatal failure in SetUp() makes the test framework skip the test body, so no test runs
    // against a server that did not start.
    ASSERT_TRUE(server_->start(error)) << error;
  }

  // Builds a new client for each call, so threads started by a test can call it at the same time
  // without sharing a connection. Redirects are not followed, which is the library's default, so
  // an injected 302 reaches the test as it is.
  Answer get(const std::string& target, const std::string& token = "", const httplib::Headers& extra = {}) {
    httplib::Client client(server_->url());
    // No certificate files are configured, so the HTTPS server makes a self-signed one that a
    // client would otherwise refuse.
    client.enable_server_certificate_verification(false);
    client.set_connection_timeout(5);
    // Also limits how long a held registration can wait here: it must be allowed or rejected
    // within 10 seconds, or the call ends unanswered.
    client.set_read_timeout(10);
    httplib::Headers headers = extra;
    if (!token.empty()) headers.emplace("accesstoken", token);
    Answer answer;
    if (auto result = client.Get(target, headers)) {
      answer.answered = true;
      answer.http = result->status;
      answer.body = result->body;
    }
    return answer;
  }

  // Returns nothing because ASSERT_EQ needs a void function. A failure leaves only this helper,
  // and the calling test goes on. Only the HTTP status is checked, so a test that cares about the
  // count in the answer calls get() itself.
  void control(const std::string& target) {
    Answer answer = get("/emulator/" + target);
    ASSERT_EQ(answer.http, 200) << target << ": " << answer.body;
  }

  // Registers `name` (registrations are allowed at once here); returns the access token.
  std::string registerCash(const std::string& name, std::string* refresh = nullptr) {
    // The name is put into the query without encoding, so it has to consist of characters that are
    // valid in a URL.
    Answer answer = get("/v2/register?name=" + name);
    EXPECT_EQ(numberMember(answer.body, "statusCode"), 0) << answer.body;
    if (refresh != nullptr) *refresh = textMember(answer.body, "refreshToken");
    return textMember(answer.body, "accessToken");
  }

  // Polls until the operation leaves its in-progress statuses; the answer with its end.
  Answer waitForEnd(const std::string& token, const std::string& processId) {
    // On time-out the last in-progress answer is returned, so the caller's check of the status
    // fails instead of the test hanging.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      Answer answer = get("/v2/status?processId=" + processId, token);
      // An unanswered or refused call ends the wait too: its statusCode is then -999 or an error
      // code, not 0.
      std::string status = textMember(answer.body, "status");
      if (status == "success" || status == "fail" || status == "unknown" ||
          numberMember(answer.body, "statusCode") != 0 || std::chrono::steady_clock::now() > giveUp) {
        return answer;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // For payments that must be accepted. A refusal is recorded as a failure and gives an empty
  // process id; tests that expect a refusal build the request themselves.
  std::string startPayment(const std::string& token, const std::string& amount) {
    Answer answer = get("/v2/payment?amount=" + amount + "&owncheque=false", token);
    EXPECT_EQ(numberMember(answer.body, "statusCode"), 0) << answer.body;
    return textMember(answer.body, "processId");
  }

  std::unique_ptr<EmulatorServer> server_;
};

TEST_P(EmulatorTest, RegistrationIsHeldUntilAllowedThenRenewedByRevoke) {
  control("config?registerDelayMs=manual");
  // The async policy gives the request its own thread. A deferred one would not be sent before
  // held.get(), and the loop below would wait for a pending registration that cannot appear.
  auto held = std::async(std::launch::async, [this] { return get("/v2/register?name=KASSA-1"); });
  // Other requests are served while the registration waits.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The request may not have reached the server yet, so the test waits until the registration is
  // listed before it allows it.
  while (get("/emulator/state").body.find("\"state\":\"pending\"") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "registration never became pending";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A wait of zero seconds only asks whether the result is there; timeout means the client still
  // has no answer.
  EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  control("register/allow?name=KASSA-1");
  Answer registered = held.get();
  EXPECT_EQ(numberMember(registered.body, "statusCode"), 0) << registered.body;
  std::string access = textMember(registered.body, "accessToken");
  std::string refresh = textMember(registered.body, "refreshToken");
  EXPECT_FALSE(access.empty());
  EXPECT_FALSE(refresh.empty());
  EXPECT_TRUE(
      std::regex_match(textMember(registered.body, "expirationDate"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

  // The header is sent as terminalId but looked up in the log below as terminalid, since the log
  // is expected to hold header names in lower case.
  Answer info = get("/v2/deviceinfo", access, {{"terminalId", "10000001"}});
  EXPECT_EQ(numberMember(info.body, "statusCode"), 0);
  EXPECT_EQ(textMember(info.body, "serialNum"), "EMU00000001");
  EXPECT_EQ(textMember(info.body, "terminalId"), "10000001");
  EXPECT_EQ(textMember(info.body, "posNum"), "1");
  std::string log = get("/emulator/log").body;
  EXPECT_NE(log.find("\"accesstoken\":\"" + access + "\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"terminalid\":\"10000001\""), std::string::npos) << log;

  // Registration is still set to manual here, so this also checks that a name already registered
  // is refused at once and not held for approval.
  Answer again = get("/v2/register?name=KASSA-1");
  EXPECT_EQ(numberMember(again.body, "statusCode"), 105);
  EXPECT_NE(textMember(again.body, "message").find("already"), std::string::npos) << again.body;

  Answer renewed = get("/v2/revoke?name=KASSA-1&refreshToken=" + refresh);
  EXPECT_EQ(numberMember(renewed.body, "statusCode"), 0) << renewed.body;
  // The renewal replaces both tokens: the new access token works at once, and the old one is
  // refused although its lifetime has not run out.
  std::string newAccess = textMember(renewed.body, "accessToken");
  EXPECT_EQ(get("/v2/deviceinfo", newAccess).http, 200);
  Answer old = get("/v2/deviceinfo", access);
  EXPECT_EQ(old.http, 401);
  // rfind() with position 0 looks only at the start of the text, so this is a prefix test that
  // leaves the rest of the message free.
  EXPECT_EQ(textMember(old.body, "errorText").rfind("Authorization failed", 0), 0u) << old.body;
  // The old refresh token went with the renewal.
  EXPECT_NE(numberMember(get("/v2/revoke?name=KASSA-1&refreshToken=" + refresh).body, "statusCode"), 0);

  auto rejected = std::async(std::launch::async, [this] { return get("/v2/register?name=KASSA-2"); });
  // Repeats the rejection itself until it reports one registration hit, because the request on the
  // other thread may not be pending at the first try.
  while (get("/emulator/register/reject?name=KASSA-2").body.find("\"count\":1") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(numberMember(rejected.get().body, "statusCode"), 0);
}

TEST_P(EmulatorTest, RefusesMissingUnknownAndExpiredTokens) {
  Answer missing = get("/v2/deviceinfo");
  EXPECT_EQ(missing.http, 401);
  EXPECT_EQ(textMember(missing.body, "errorText").rfind("Authorization failed", 0), 0u);
  // A token that was not issued gets the same 401 as a missing one.
  EXPECT_EQ(get("/v2/status?processId=1", "0123456789abcdef").http, 401);

  std::string refresh;
  std::string token = registerCash("KASSA-1", &refresh);
  EXPECT_EQ(get("/v2/deviceinfo", token).http, 200);
  control("session/expire?name=KASSA-1");
  // The text separates the two refusals: an expired session says "Session expires", an unknown or
  // missing token "Authorization failed".
  Answer expired = get("/v2/payment?amount=100&owncheque=false", token);
  EXPECT_EQ(expired.http, 401);
  EXPECT_EQ(textMember(expired.body, "errorText").rfind("Session expires", 0), 0u) << expired.body;

  // A token whose lifetime has run out is refused the same way; the refresh token renews it.
  control("config?tokenLifetimeSec=0");
  // The renewal itself succeeds although the session has expired, but with a lifetime of 0 the
  // access token it returns is already out of date at its first use.
  Answer renewed = get("/v2/revoke?name=KASSA-1&refreshToken=" + refresh);
  EXPECT_EQ(numberMember(renewed.body, "statusCode"), 0);
  Answer stale = get("/v2/deviceinfo", textMember(renewed.body, "accessToken"));
  EXPECT_EQ(stale.http, 401);
  EXPECT_EQ(textMember(stale.body, "errorText").rfind("Session expires", 0), 0u) << stale.body;

  control("session/revoke?name=KASSA-1");
  EXPECT_NE(numberMember(get("/v2/revoke?name=KASSA-1&refreshToken=" + refresh).body, "statusCode"), 0);
}

// One configured outcome and the end it must lead to. An empty subStatus or message means it is
// not checked, while an empty method is compared and so requires that the answer names none.
struct OutcomeCase {
  const char* control;
  const char* status;
  const char* method;
  std::vector<const char*> present;  // members the end answer must carry
  const char* subStatus;
  const char* message;
};

TEST_P(EmulatorTest, PaymentEndsAsConfigured) {
  const OutcomeCase cases[] = {
      {"kind=card", "success", "card", {"transactionId", "cardMask", "rrn", "authorizationCode"}, "", ""},
      {"kind=qr", "success", "qr", {"transactionId", "orderNumber"}, "", ""},
      {"kind=alaqan", "success", "alaqan", {"transactionId"}, "", ""},
      {"kind=decline&subStatus=NoFunds&message=%D0%9D%D0%B5%D1%82", "fail", "", {}, "NoFunds", "Нет"},
      {"kind=cancel", "fail", "", {}, "ProcessCancelled", ""},
  };
  std::string token = registerCash("KASSA-1");
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.control);
    // The outcome is set before the payment starts. The cases share one terminal, and waitForEnd()
    // makes sure the previous payment is over, since a running one would block the next.
    control(std::string("outcome?delayMs=0&") + c.control);
    Answer end = waitForEnd(token, startPayment(token, "1500"));
    EXPECT_EQ(textMember(end.body, "status"), c.status) << end.body;
    EXPECT_EQ(textMember(end.body, "method"), c.method);
    // These values are made up by the emulator, so only their presence is checked.
    for (const char* member : c.present) EXPECT_FALSE(textMember(end.body, member).empty()) << member;
    if (*c.subStatus) {
      EXPECT_EQ(textMember(end.body, "subStatus"), c.subStatus);
    }
    if (*c.message) {
      EXPECT_EQ(textMember(end.body, "message"), c.message);
    }
  }

  // An unknown end stays unknown for /v2/status; only /v2/actualize resolves it.
  control("outcome?kind=unknown&then=qr&delayMs=0");
  // The then parameter names the result that stays hidden behind the unknown end, here a QR
  // payment, until actualize brings it out.
  std::string processId = startPayment(token, "700");
  EXPECT_EQ(textMember(waitForEnd(token, processId).body, "status"), "unknown");
  EXPECT_EQ(textMember(get("/v2/status?processId=" + processId, token).body, "status"), "unknown");
  Answer actualized = get("/v2/actualize?processId=" + processId, token);
  EXPECT_EQ(textMember(actualized.body, "status"), "success") << actualized.body;
  EXPECT_EQ(textMember(actualized.body, "method"), "qr");
  // Actualizing changes the stored operation and not just its own answer, so a later status call
  // reports success as well.
  EXPECT_EQ(textMember(get("/v2/status?processId=" + processId, token).body, "status"), "success");

  EXPECT_EQ(numberMember(get("/v2/status?processId=nonesuch", token).body, "statusCode"), 101);
}

TEST_P(EmulatorTest, ManualOperationRunsUntilResolvedAndBlocksOthers) {
  std::string token = registerCash("KASSA-1");
  // Zero, negative, fractional, non-numeric, empty and too large amounts. They are tried while no
  // operation runs, so the refusal comes from the amount and not from a busy terminal.
  for (const char* bad : {"0", "-5", "1.5", "abc", "", "1000000000000"}) {
    Answer refused = get(std::string("/v2/payment?amount=") + bad + "&owncheque=false", token);
    EXPECT_NE(numberMember(refused.body, "statusCode"), 0) << bad;
    EXPECT_EQ(textMember(refused.body, "processId"), "") << bad;
  }

  control("outcome?kind=manual");
  std::string processId = startPayment(token, "100");
  Answer running = get("/v2/status?processId=" + processId, token);
  std::string status = textMember(running.body, "status");
  // Only the three end statuses are ruled out; the test does not depend on the name of the
  // in-progress one.
  EXPECT_TRUE(status != "success" && status != "fail" && status != "unknown") << running.body;
  EXPECT_FALSE(textMember(running.body, "subStatus").empty());
  // 107 is the answer to a second operation while the first still runs. The same request is
  // accepted at the end of the test, once the first is resolved.
  EXPECT_EQ(numberMember(get("/v2/payment?amount=5&owncheque=false", token).body, "statusCode"), 107);

  control("resolve?kind=decline");
  EXPECT_EQ(textMember(get("/v2/status?processId=" + processId, token).body, "status"), "fail");
  EXPECT_EQ(numberMember(get("/v2/payment?amount=5&owncheque=false", token).body, "statusCode"), 0);
}

TEST_P(EmulatorTest, RefundChecksTheTransactionThenRunsLikeAPayment) {
  std::string token = registerCash("KASSA-1");
  // No outcome is configured, so this relies on the default one ending in a successful card
  // payment with a transaction id.
  Answer paid = waitForEnd(token, startPayment(token, "1000"));
  std::string transactionId = textMember(paid.body, "transactionId");
  ASSERT_FALSE(transactionId.empty()) << paid.body;
  auto refund = [&](const std::string& amount, const std::string& method, const std::string& id) {
    return get("/v2/refund?amount=" + amount + "&method=" + method + "&transactionId=" + id + "&owncheque=false",
               token);
  };

  // Leaves 600 of the 1000 paid, the amount that the checks below count on.
  Answer started = refund("400", "CARD", transactionId);  // the method matches in any case
  ASSERT_EQ(numberMember(started.body, "statusCode"), 0) << started.body;
  Answer refunded = waitForEnd(token, textMember(started.body, "processId"));
  EXPECT_EQ(textMember(refunded.body, "status"), "success");
  EXPECT_EQ(textMember(refunded.body, "method"), "card");
  EXPECT_FALSE(textMember(refunded.body, "transactionId").empty());
  // A refund is a transaction of its own and must not reuse the id of the payment.
  EXPECT_NE(textMember(refunded.body, "transactionId"), transactionId);

  EXPECT_NE(numberMember(refund("601", "card", transactionId).body, "statusCode"), 0);  // 600 remain
  // The amount would fit, so the refusal comes from the method, which differs from that of the
  // payment.
  EXPECT_NE(numberMember(refund("600", "qr", transactionId).body, "statusCode"), 0);
  EXPECT_EQ(numberMember(refund("600", "card", "123456789012").body, "statusCode"), 104);
  // Exactly the remaining 600 is accepted, which also shows that the refused attempts above took
  // nothing off it. After this 0 remains, so even a refund of 1 is refused.
  Answer rest = refund("600", "card", transactionId);
  EXPECT_EQ(textMember(waitForEnd(token, textMember(rest.body, "processId")).body, "status"), "success");
  EXPECT_NE(numberMember(refund("1", "card", transactionId).body, "statusCode"), 0);
}

// For a connection that breaks, answered is false and http is 0, the value get() leaves when no
// response arrives. A null bodyOk skips the check of the body.
struct FaultCase {
  const char* query;
  bool answered;
  int http;
  std::function<bool(const std::string&)> bodyOk;
};

TEST_P(EmulatorTest, InjectsFaultsByPathAndCallNumber) {
  std::string token = registerCash("KASSA-1");
  // Looks only at how the body begins, which is enough to tell the API envelope from a page.
  auto json = [](const std::string& body) { return body.rfind("{\"statusCode\":", 0) == 0; };
  const FaultCase cases[] = {
      {"kind=close", false, 0, nullptr},
      {"kind=reset", false, 0, nullptr},
      {"kind=nonjson&http=502", true, 502, [&](const std::string& b) { return !json(b); }},
      {"kind=big", true, 200, [](const std::string& b) { return b.size() == 5u * 1024 * 1024; }},
      {"kind=redirect", true, 302, nullptr},
      {"kind=error&statusCode=106&message=Blocked", true, 200,
       [](const std::string& b) {
         return numberMember(b, "statusCode") == 106 && textMember(b, "message") == "Blocked";
       }},
      {"kind=unauthorized&errorText=Unsupported", true, 401,
       [](const std::string& b) { return textMember(b, "errorText") == "Unsupported"; }},
      {"kind=delay&ms=20", true, 200, [](const std::string& b) { return textMember(b, "serialNum") != ""; }},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.query);
    // The call number counts from the moment the fault is queued, so the same query works in each
    // round: the first call passes, the second is hit and the third shows that the fault is used
    // up.
    control(std::string("fault?path=/v2/deviceinfo&call=2&") + c.query);
    EXPECT_EQ(get("/v2/deviceinfo", token).http, 200);
    Answer faulted = get("/v2/deviceinfo", token);
    EXPECT_EQ(faulted.answered, c.answered);
    EXPECT_EQ(faulted.http, c.http);
    if (c.bodyOk) {
      EXPECT_TRUE(c.bodyOk(faulted.body)) << faulted.body.substr(0, 200);
    }
    EXPECT_EQ(get("/v2/deviceinfo", token).http, 200);
  }

  // A payment whose answer is lost has still started on the terminal.
  control("fault?path=/v2/payment&kind=close&apply=true");
  EXPECT_FALSE(get("/v2/payment?amount=10&owncheque=false", token).answered);
  // The comma after the number keeps an amount such as 100 from matching.
  EXPECT_NE(get("/emulator/state").body.find("\"amount\":10,"), std::string::npos);
}

TEST_P(EmulatorTest, ServesTheScreenPageWithEverythingItLinksAndNothingFromOutside) {
  httplib::Client client(server_->url());
  client.enable_server_certificate_verification(false);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/html", 0), 0u);
  // This policy lets a browser load resources only from the page's own origin, unless a later
  // directive says otherwise.
  EXPECT_EQ(page->get_header_value("Content-Security-Policy").rfind("default-src 'self'", 0), 0u);

  std::regex link("(?:href|src)=\"([^\"]*)\"");
  int linked = 0;
  // The iterator refers to the page body and the pattern without copying them, so both must stay
  // alive and unchanged during the loop.
  for (auto it = std::sregex_iterator(page->body.begin(), page->body.end(), link); it != std::sregex_iterator(); ++it) {
    std::string target = (*it)[1].str();
    SCOPED_TRACE(target);
    ASSERT_EQ(target.rfind("/", 0), 0u);  // the emulator's own path, no other host
    // A target such as //host/x passes the check above but names another host.
    ASSERT_NE(target.rfind("//", 0), 0u);
    auto asset = client.Get(target);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->status, 200);
    // An SVG names its namespace by URL without fetching it; nothing else may name one.
    std::string body = std::regex_replace(asset->body, std::regex("xmlns=\"http://www\\.w3\\.org/2000/svg\""), "");
    EXPECT_EQ(body.find("://"), std::string::npos);
    ++linked;
  }
  // Shows that the pattern did find links, as the loop would pass with none. Adding or removing a
  // linked file on the page means changing this number.
  EXPECT_EQ(linked, 3);  // icon, style, script
}

TEST_P(EmulatorTest, StateTellsWhatAnOperationWaitsForAndWhichPaymentARefundIsAgainst) {
  std::string token = registerCash("KASSA-STATE");
  control("outcome?kind=card&noTransactionId=true");
  Answer paid = waitForEnd(token, startPayment(token, "300"));
  ASSERT_EQ(textMember(paid.body, "transactionId"), "");
  std::string state = get("/emulator/state").body;
  // Only one operation exists so far, so the first transactionId in the state belongs to this
  // payment.
  std::string transactionId = textMember(state, "transactionId");
  ASSERT_FALSE(transactionId.empty()) << state;  // shown to the page even when the answer hides it

  // Keeps the refund running while the state is read, so that it still shows what the operation
  // waits for.
  control("outcome?kind=manual");
  Answer refund = get("/v2/refund?amount=100&method=card&transactionId=" + transactionId + "&owncheque=false", token);
  ASSERT_EQ(numberMember(refund.body, "statusCode"), 0) << refund.body;
  state = get("/emulator/state").body;
  EXPECT_EQ(textMember(state, "refundOf"), transactionId);
  EXPECT_EQ(textMember(state, "outcome"), "manual");
  EXPECT_TRUE(std::regex_search(state, std::regex("\"startedAt\":\"\\d\\d:\\d\\d:\\d\\d\"")));
  EXPECT_GT(numberMember(state, "lastSeq"), 0);
  control("reset");
  // Neither the reset call nor this state request may raise the number, or it would not be 0 here.
  EXPECT_EQ(numberMember(get("/emulator/state").body, "lastSeq"), 0);
}

// A cash desk that stopped waiting (its time-out passed and it closed the connection) leaves a
// registration nobody will receive: it is shown as abandoned and can no longer be allowed, so
// that a person does not lock that cash desk out by allowing the stale request.
TEST_P(EmulatorTest, RegistrationWhoseClientHasGoneIsAbandonedAndNotAllowable) {
  control("config?registerDelayMs=manual");
  {
    httplib::Client impatient(server_->url());
    impatient.enable_server_certificate_verification(false);
    // The arguments are seconds and microseconds, so 300000 is the 0.3 s.
    impatient.set_read_timeout(0, 300000);  // gives up after 0.3 s and closes
    EXPECT_FALSE(impatient.Get("/v2/register?name=KASSA-GONE"));
  }
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The server notices the closed connection in its own time, so the state is polled. The name and
  // state are matched as one piece of text, which ties the state to this registration.
  while (get("/emulator/state").body.find("\"name\":\"KASSA-GONE\",\"state\":\"abandoned\"") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << get("/emulator/state").body;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Answer allow = get("/emulator/register/allow?name=KASSA-GONE");
  EXPECT_EQ(numberMember(allow.body, "count"), 0) << allow.body;
  // An opening brace right after the bracket would mean at least one entry, so its absence shows
  // an empty list.
  EXPECT_EQ(get("/emulator/state").body.find("\"cashes\":[{"), std::string::npos) << "no cash desk was registered";
}

// Runs each test twice, with names ending in Http or Https so that a failure shows the scheme.
INSTANTIATE_TEST_SUITE_P(Schemes, EmulatorTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

}  // namespace
}  // namespace tavenor::emulator
