// The libcurl transport: its result mapping, hosts refused before any traffic, and key pinning
// against a self-signed loopback server.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "terminal/http.h"
#include "terminal/http_failure.h"
#include "terminal/testing/loopback_server.h"
#include "terminal/testing/tls_identity_posix.h"

namespace tavenor {
namespace {

using testing::Ending;
using testing::LoopbackServer;
using testing::loopbackRequest;
using testing::TlsIdentity;

// Failure texts are UTF-16; as UTF-8 they compare with the narrow literals here and print readably
// when a check fails.
std::string text(const std::u16string& wide) { return wideToUtf8(wide); }

// Each result passes through both steps, curl result to code and code to text. The four ways a
// reply can break off share one text, while a result without a category of its own shows its curl
// number, 61 in the last row.
TEST(CurlResultMapping, NamedCategoriesAndTheCodeOfOthers) {
  struct Case {
    CURLcode result;
    const char* text;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, "адрес терминала не найден"},
      {CURLE_COULDNT_CONNECT, "нет соединения с терминалом"},
      {CURLE_OPERATION_TIMEDOUT, "таймаут ответа"},
      {CURLE_RECV_ERROR, "соединение прервано"},
      {CURLE_PARTIAL_FILE, "соединение прервано"},
      {CURLE_GOT_NOTHING, "соединение прервано"},
      {CURLE_WEIRD_SERVER_REPLY, "соединение прервано"},
      {CURLE_SSL_CONNECT_ERROR, "ошибка защищённого соединения"},
      {CURLE_OUT_OF_MEMORY, "ответ терминала слишком велик"},
      {CURLE_BAD_CONTENT_ENCODING, "сетевая ошибка 61"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text(transportErrorText(transportCodeOfCurlResult(c.result))), c.text) << c.result;
}

TEST(HttpExchange, HostTheUrlRefusesIsNotFound) {
  for (const char16_t* host : {u"bad host", u"127.0.0.1/x?", u""}) {
    HttpRequest request = loopbackRequest(1);
    request.host = host;
    HttpResult result = httpExchange(request);
    EXPECT_EQ(text(result.failureText), "адрес терминала не найден") << text(host);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.sent);
  }
}

// The target goes into the request line as it is, so one that could split it is not sent.
TEST(HttpExchange, TargetWithBlankOrControlBytesIsNotSent) {
  // A blank would end the target early in the request line, CR LF would begin a header line of its
  // own, and 0x7f is the DEL control byte.
  for (const char* target : {"/v2/status?a=b c", "/v2/status?a=b\r\nX: y", "/v2/status?a=\x7f"}) {
    HttpRequest request = loopbackRequest(testing::refusedPort());
    request.pathAndQuery = target;
    HttpResult result = httpExchange(request);
    // 3 is curl's result for a malformed URL. Had a connection been tried, the refused port would
    // have given the no-connection text instead.
    EXPECT_EQ(text(result.failureText), "сетевая ошибка 3") << target;
    EXPECT_FALSE(result.sent);
  }
}

// An IPv6 literal is a host, not a host and a port: nothing listens there, so it is refused.
TEST(HttpExchange, Ipv6LiteralIsConnectedTo) {
  HttpRequest request = loopbackRequest(testing::refusedPort());
  // Given without the brackets a URL needs around it.
  request.host = u"::1";
  EXPECT_EQ(text(httpExchange(request).failureText), "нет соединения с терминалом");
}

TEST(HttpExchange, ServerKeyIsReportedAndPinned) {
  TlsIdentity terminal;
  TlsIdentity impostor;
  std::string upper = terminal.keySha256();
  // The cast is needed because toupper is undefined for a negative char.
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // The server presents the same key in every row and only the pin varies. An empty pin accepts
  // the key; a pin one character short must count as a mismatch, not as no pin.
  struct Case {
    const char* name;
    std::string pin;
    bool accepted;
  } cases[] = {
      {"first contact", "", true},
      {"same key", terminal.keySha256(), true},
      {"same key in capitals", upper, true},
      {"another key", impostor.keySha256(), false},
      {"damaged pin", terminal.keySha256().substr(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row, so that bytesReceived below counts this row alone.
    LoopbackServer server({{{0, testing::httpReply("200 OK", "{\"statusCode\":0}")}},
                           Ending::Close},
                          terminal.streams());
    HttpRequest request = loopbackRequest(server.port());
    request.secure = true;
    request.headerAccessToken = "secret";
    request.pinnedKeySha256 = c.pin;
    HttpResult result = httpExchange(request);
    EXPECT_EQ(result.completed, c.accepted) << text(result.failureText);
    EXPECT_EQ(result.pinMismatch, !c.accepted);
    if (c.accepted) {
      // Reported on first contact too, which gives the caller a key to pin.
      EXPECT_EQ(result.serverKeySha256, terminal.keySha256());
      EXPECT_EQ(result.httpStatus, 200u);
      EXPECT_EQ(result.responseBody, "{\"statusCode\":0}");
      continue;
    }
    EXPECT_EQ(text(result.failureText), "сертификат терминала не совпадает с сохранённым");
    EXPECT_TRUE(result.timedOut);  // read as a time-out after sending: no other scheme is tried
    // Expected although the server received nothing: the flag belongs to how a mismatch is
    // reported and does not measure traffic.
    EXPECT_TRUE(result.sent);
    EXPECT_EQ(result.httpStatus, 0u);
    EXPECT_TRUE(result.responseBody.empty());
    EXPECT_EQ(server.bytesReceived(), 0u);  // the token never left
  }
}

}  // namespace
}  // namespace tavenor
