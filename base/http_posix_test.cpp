// The libcurl transport: its result mapping, hosts refused before any traffic, and key pinning
// against a self-signed loopback server.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "base/http.h"
#include "base/http_failure.h"
#include "base/testing/loopback_server.h"
#include "base/testing/tls_identity_posix.h"

namespace tavenor {
namespace {

using testing::Ending;
using testing::loopbackRequest;
using testing::LoopbackServer;
using testing::TlsIdentity;

// Checks the translation of libcurl codes on its own, then runs whole exchanges through
// httpExchange. The host, target and IPv6 cases need no server, because they end at the URL or at
// a port where nothing listens. The pinning cases each start a TLS server on loopback and compare
// the key it shows with the pin in the request. The tests share no state and can run in any order.
TEST(CurlResultMapping, KindsAndTheCodeKept) {
  struct Case {
    CURLcode result;
    HttpFailure failure;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, HttpFailure::NameNotResolved}, {CURLE_COULDNT_CONNECT, HttpFailure::CannotConnect},
      {CURLE_OPERATION_TIMEDOUT, HttpFailure::TimedOut},          {CURLE_RECV_ERROR, HttpFailure::ConnectionBroken},
      {CURLE_PARTIAL_FILE, HttpFailure::ConnectionBroken},        {CURLE_GOT_NOTHING, HttpFailure::ConnectionBroken},
      {CURLE_WEIRD_SERVER_REPLY, HttpFailure::ConnectionBroken},  {CURLE_SSL_CONNECT_ERROR, HttpFailure::SecureChannel},
      {CURLE_OUT_OF_MEMORY, HttpFailure::ReplyTooLarge},          {CURLE_BAD_CONTENT_ENCODING, HttpFailure::Other},
  };
  for (const Case& c : cases) {
    HttpError error = curlError(c.result);
    EXPECT_EQ(error.failure, c.failure) << c.result;
    // Four of the codes above share ConnectionBroken, so only the kept number tells them apart:
    // CURLE_RECV_ERROR gives "libcurl 56".
    EXPECT_EQ(nativeCodeText(error.code), "libcurl " + std::to_string(c.result));
  }
}

TEST(HttpExchange, HostTheUrlRefusesIsNotFound) {
  for (const char16_t* host : {u"bad host", u"127.0.0.1/x?", u""}) {
    HttpRequest request = loopbackRequest(1);
    request.host = host;
    HttpResult result = httpExchange(request);
    EXPECT_EQ(result.outcome, HttpOutcome::NotSent) << wideToUtf8(host);
    EXPECT_EQ(result.failure, HttpFailure::NameNotResolved) << wideToUtf8(host);
  }
}

// The target goes into the request line as it is, so one that could split it is not sent.
TEST(HttpExchange, TargetWithBlankOrControlBytesIsNotSent) {
  for (const char* target : {"/items?a=b c", "/items?a=b\r\nX: y", "/items?a=\x7f"}) {
    // With a refused port, a target that slipped through would fail as CannotConnect, so the Other
    // expected below shows that it was stopped before connecting.
    HttpRequest request = loopbackRequest(testing::refusedPort());
    request.pathAndQuery = target;
    HttpResult result = httpExchange(request);
    EXPECT_EQ(result.outcome, HttpOutcome::NotSent) << target;
    EXPECT_EQ(result.failure, HttpFailure::Other) << target;
    EXPECT_EQ(nativeCodeText(result.nativeCode), "libcurl 3") << target;  // CURLE_URL_MALFORMAT
  }
}

// An IPv6 literal is a host, not a host and a port: nothing listens there, so it is refused.
TEST(HttpExchange, Ipv6LiteralIsConnectedTo) {
  HttpRequest request = loopbackRequest(testing::refusedPort());
  request.host = u"::1";
  // A URL needs the literal in brackets, as in [::1]; this result shows that the address got as
  // far as the connect step.
  EXPECT_EQ(httpExchange(request).failure, HttpFailure::CannotConnect);
}

TEST(HttpExchange, ServerKeyIsReportedAndPinned) {
  TlsIdentity genuine;
  TlsIdentity impostor;
  std::string upper = genuine.keySha256();
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    // Empty means no key is known yet, so the server's key is accepted and reported. A pin one
    // character short must be refused, not treated as empty.
    std::string pin;
    bool accepted;
  } cases[] = {
      {"first contact", "", true},
      {"same key", genuine.keySha256(), true},
      {"same key in capitals", upper, true},
      {"another key", impostor.keySha256(), false},
      {"damaged pin", genuine.keySha256().substr(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case keeps its byte count from including an earlier accepted request.
    LoopbackServer server({{{0, testing::httpReply("200 OK", "{\"statusCode\":0}")}}, Ending::Close},
                          genuine.streams());
    HttpRequest request = loopbackRequest(server.port());
    request.secure = true;
    request.headerAccessToken = "secret";
    request.pinnedKeySha256 = c.pin;
    HttpResult result = httpExchange(request);
    EXPECT_EQ(result.outcome, c.accepted ? HttpOutcome::Completed : HttpOutcome::KeyChanged)
        << static_cast<int>(result.outcome) << " " << nativeCodeText(result.nativeCode);
    if (c.accepted) {
      EXPECT_EQ(result.serverKeySha256, genuine.keySha256());
      EXPECT_EQ(result.httpStatus, 200u);
      EXPECT_EQ(result.responseBody, "{\"statusCode\":0}");
      continue;
    }
    EXPECT_EQ(result.httpStatus, 0u);
    EXPECT_TRUE(result.responseBody.empty());
    // The client sees the key only through the handshake, so this count covers request bytes, not
    // handshake traffic.
    EXPECT_EQ(server.bytesReceived(), 0u);  // the token never left
  }
}

}  // namespace
}  // namespace tavenor
