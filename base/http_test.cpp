#include "base/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/testing/loopback_server.h"
#include "tavenor_version.h"

namespace tavenor {
namespace {

using testing::Ending;
using testing::httpReply;
using testing::loopbackRequest;
using testing::LoopbackServer;
using testing::Piece;
using testing::Script;

using Outcome = HttpOutcome;
using Failure = HttpFailure;

// A result in one line, for failure messages.
std::string describe(const HttpResult& result) {
  return "outcome " + std::to_string(static_cast<int>(result.outcome)) + ", failure " +
         std::to_string(static_cast<int>(result.failure)) + ", " + nativeCodeText(result.nativeCode);
}

// The header lines of a request head, without the request line.
std::vector<std::string> headerLines(const std::string& head) {
  std::vector<std::string> lines;
  size_t start = head.find("\r\n") + 2;
  for (size_t end; (end = head.find("\r\n", start)) != std::string::npos && end > start; start = end + 2)
    lines.push_back(head.substr(start, end - start));
  return lines;
}

std::string lowerName(const std::string& line) {
  std::string name = line.substr(0, line.find(':'));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

TEST(HttpExchange, RefusedPortIsNoConnection) {
  HttpResult result = httpExchange(loopbackRequest(testing::refusedPort()));
  EXPECT_EQ(result.outcome, Outcome::NotSent);
  EXPECT_EQ(result.failure, Failure::CannotConnect);
  EXPECT_NE(result.nativeCode.origin, HttpCodeOrigin::None);
}

TEST(HttpExchange, UnansweredConnectTimesOutBeforeSending) {
  testing::FullListener listener;
  HttpResult result = httpExchange(loopbackRequest(listener.port()));
  EXPECT_EQ(result.outcome, Outcome::TimedOutBeforeSend);
  EXPECT_EQ(result.failure, Failure::TimedOut);
}

// Exchanges that fail after the server has read the request, or during the TLS handshake.
TEST(HttpExchange, FailuresKeepStatusAndPartialBody) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  struct Case {
    const char* name;
    Script script;
    bool secure;
    Outcome outcome;
    Failure failure;
    uint32_t status;
    const char* body;
  } cases[] = {
      {"stall before the headers", {{}, Ending::Hold}, false, Outcome::TimedOutAfterSend, Failure::TimedOut, 0, ""},
      {"close before the headers",
       {{}, Ending::Close},
       false,
       Outcome::LostAfterSend,
       Failure::ConnectionBroken,
       0,
       ""},
      {"reply that is no HTTP",
       {{{0, "SSH-2.0-OpenSSH\r\n\r\n"}}, Ending::Close},
       false,
       Outcome::LostAfterSend,
       Failure::ConnectionBroken,
       0,
       ""},
      {"stall in the body",
       {{{0, head + "abc"}}, Ending::Hold},
       false,
       Outcome::TimedOutAfterSend,
       Failure::TimedOut,
       200,
       "abc"},
      {"reset in the body",
       {{{0, head + "abc"}}, Ending::Reset},
       false,
       Outcome::LostAfterSend,
       Failure::ConnectionBroken,
       200,
       "abc"},
      {"end in the body",
       {{{0, head + "abc"}}, Ending::Close},
       false,
       Outcome::LostAfterSend,
       Failure::ConnectionBroken,
       200,
       "abc"},
      // The server never answers the TLS greeting: connecting (TCP and TLS) takes too long, on
      // both transports (wine's WinHTTP on its own would wait 5 s and report 12157).
      {"stall in the handshake", {{}, Ending::Hold}, true, Outcome::TimedOutBeforeSend, Failure::TimedOut, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.script);
    HttpRequest request = loopbackRequest(server.port());
    request.secure = c.secure;
    HttpResult result = httpExchange(request);
    EXPECT_EQ(result.outcome, c.outcome) << describe(result);
    EXPECT_EQ(result.failure, c.failure) << describe(result);
    EXPECT_EQ(result.httpStatus, c.status);
    EXPECT_EQ(result.responseBody, c.body);
  }
}

TEST(HttpExchange, ErrorStatusesAndRedirectsAreCompletedAsTheyCame) {
  const std::string json = "{\"code\":401,\"text\":\"нет\"}";
  struct Case {
    const char* name;
    std::string reply;
    uint32_t status;
    std::string body;
  } cases[] = {
      {"401 with a chunked JSON body",
       "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\n5\r\n" +
           json.substr(0, 5) + "\r\n" +
           [&] {
             std::string rest = json.substr(5);
             char size[16];
             snprintf(size, sizeof size, "%zx", rest.size());
             return std::string(size) + "\r\n" + rest + "\r\n0\r\n\r\n";
           }(),
       401, json},
      {"302 not followed",
       "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/other\r\n"
       "Content-Length: 5\r\n\r\nmoved",
       302, "moved"},
      {"500 without a body", httpReply("500 Internal Server Error", ""), 500, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({{{0, c.reply}}, Ending::Close});
    HttpResult result = httpExchange(loopbackRequest(server.port()));
    EXPECT_EQ(result.outcome, Outcome::Completed) << describe(result);
    EXPECT_EQ(result.httpStatus, c.status);
    EXPECT_EQ(result.responseBody, c.body);
    EXPECT_EQ(result.failure, Failure::None);
    EXPECT_EQ(result.nativeCode.origin, HttpCodeOrigin::None);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(HttpExchange, LargeBodyIsCutAfterTheChunkThatPassesTheCap) {
  std::string body(5 * 1024 * 1024, 'x');
  for (size_t i = 0; i < body.size(); i += 997) body[i] = static_cast<char>('a' + i % 26);
  LoopbackServer server({{{0, httpReply("200 OK", body)}}, Ending::Close});
  HttpResult result = httpExchange(loopbackRequest(server.port()));
  EXPECT_TRUE(result.completed());
  EXPECT_EQ(result.httpStatus, 200u);
  EXPECT_GT(result.responseBody.size(), MaxResponseBytes);
  EXPECT_LE(result.responseBody.size(), MaxResponseBytes + MaxReadChunkBytes);
  EXPECT_EQ(result.responseBody, body.substr(0, result.responseBody.size()));
}

// The receive limit applies to each wait for data, not to the whole reply.
TEST(HttpExchange, SlowReplyWithinTheLimitPerWaitCompletes) {
  Script script{{{0, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n"}, {400, "ab"}, {400, "cd"}, {400, "ef"}},
                Ending::Close};
  LoopbackServer server(script);
  HttpResult result = httpExchange(loopbackRequest(server.port()));
  EXPECT_TRUE(result.completed()) << describe(result);
  EXPECT_EQ(result.responseBody, "abcdef");
}

TEST(ExchangeLimit, IsTheConnectLimitAndTheLargerTransferLimit) {
  HttpRequest request;
  request.connectTimeoutMs = 1000;
  request.sendTimeoutMs = 2000;
  request.receiveTimeoutMs = 3000;
  EXPECT_EQ(exchangeLimitMs(request), 4000);
  request.sendTimeoutMs = 5000;
  EXPECT_EQ(exchangeLimitMs(request), 6000);
  request.connectTimeoutMs = -1;
  request.sendTimeoutMs = -1;
  request.receiveTimeoutMs = -1;
  EXPECT_EQ(exchangeLimitMs(request), 0);
}

// A peer that keeps every single wait short but never finishes is cut at the exchange's limit
// (here 1 s + 1 s), as a time-out after sending; what came so far is kept.
TEST(HttpExchange, DrippingPeerIsCutAtTheExchangeLimit) {
  auto drip = [](const std::string& head, const std::string& unit) {
    Script script{{{0, head}}, Ending::Close};
    for (int i = 0; i < 60; ++i) script.pieces.push_back({300, unit});
    return script;
  };
  struct Case {
    const char* name;
    Script script;
    uint32_t status;
    bool mayBreakOff;  // wine's WinHTTP takes one 100 Continue and then reads a broken reply
  } cases[] = {
      {"body a byte at a time", drip("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "x"), 200, false},
      {"headers a byte at a time", drip("HTTP/1.1 200 OK\r\n", "X"), 0, false},
      {"endless 1xx replies", drip("", "HTTP/1.1 100 Continue\r\n\r\n"), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.script);
    HttpRequest request = loopbackRequest(server.port());
    auto start = std::chrono::steady_clock::now();
    HttpResult result = httpExchange(request);
    auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(result.sentBeforeFailure()) << describe(result);
    // Generous: catches a hang (the peer would drip for 18 s), not a slow machine.
    EXPECT_LT(tookMs, exchangeLimitMs(request) + 3000);
    if (c.mayBreakOff && result.failure == Failure::ConnectionBroken) continue;
    EXPECT_EQ(result.outcome, Outcome::TimedOutAfterSend) << describe(result);
    if (c.status != 0) {
      EXPECT_EQ(result.httpStatus, c.status);
    }
  }
}

// Headers that no device we talk to sends: one kind on both transports, not a bare error number;
// headers up to the limit pass.
TEST(HttpExchange, OversizeHeadersAreTooLarge) {
  struct Case {
    const char* name;
    std::string headers;
    bool accepted;
  } cases[] = {
#ifndef _WIN32
      // Wine's WinHTTP drops a line longer than its buffer and takes the rest of the reply;
      // Windows refuses it by the header limit set on the request, as libcurl does here.
      {"one line of 300 KiB", "X-Big: " + std::string(300 * 1024, 'v') + "\r\n", false},
#endif
      {"many lines of 1 KiB",
       [] {
         std::string lines;
         for (int i = 0; i < 80; ++i) lines += "X-" + std::to_string(i) + ": " + std::string(1024, 'v') + "\r\n";
         return lines;
       }(),
       false},
      {"ten lines of 1 KiB",
       [] {
         std::string lines;
         for (int i = 0; i < 10; ++i) lines += "X-" + std::to_string(i) + ": " + std::string(1024, 'v') + "\r\n";
         return lines;
       }(),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({{{0, "HTTP/1.1 200 OK\r\n" + c.headers + "Content-Length: 2\r\n\r\n{}"}}, Ending::Close});
    HttpResult result = httpExchange(loopbackRequest(server.port()));
    EXPECT_EQ(result.outcome, c.accepted ? Outcome::Completed : Outcome::LostAfterSend) << describe(result);
    EXPECT_EQ(result.failure, c.accepted ? Failure::None : Failure::ReplyTooLarge);
  }
}

TEST(HttpExchange, SendsOnlyTheHeadersItIsGiven) {
  LoopbackServer server({{{0, httpReply("200 OK", "{}")}}, Ending::Close});
  HttpRequest request = loopbackRequest(server.port());
  request.pathAndQuery = "/items?id=a%20b%2F&x=1";
  ASSERT_TRUE(httpExchange(request).completed());
  request.headerAccessToken = "tok-1";
  request.headerTerminalId = "T 42";
  ASSERT_TRUE(httpExchange(request).completed());

  std::vector<std::string> heads = server.requests();
  ASSERT_EQ(heads.size(), 2u);
  for (const std::string& head : heads)
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /items?id=a%20b%2F&x=1 HTTP/1.1");

  // Without token and identifier: only what the HTTP client needs for any request.
  for (const std::string& line : headerLines(heads[0])) {
    std::string name = lowerName(line);
    EXPECT_TRUE(name == "host" || name == "user-agent" || name == "connection") << line;
    if (name == "user-agent") {
      EXPECT_EQ(line, "User-Agent: Tavenor/" TAVENOR_VERSION);
    }
  }
  // With them: the same, plus exactly these two lines.
  std::vector<std::string> extra;
  for (const std::string& line : headerLines(heads[1])) {
    std::string name = lowerName(line);
    if (name != "host" && name != "user-agent" && name != "connection") extra.push_back(line);
  }
  EXPECT_EQ(extra, (std::vector<std::string>{"accesstoken: tok-1", "terminalId: T 42"}));
}

}  // namespace
}  // namespace tavenor
