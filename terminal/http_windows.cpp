// The exchange over WinHTTP, in synchronous mode, with its own session, connection and request.
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "terminal/http.h"
#include "terminal/http_failure.h"
#include "tavenor_version.h"

namespace tavenor {
namespace {

constexpr int ResolveTimeoutMs = 5000;
// Unknown authority, wrong usage, name mismatch, expired: a terminal's certificate is
// self-signed. Its key is pinned instead (see checkServerKey).
constexpr DWORD IgnoreCertificateProblems = SECURITY_FLAG_IGNORE_UNKNOWN_CA |
                                            SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE |
                                            SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                                            SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;

class Handle {
 public:
  explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return handle_; }
  void close() {
    if (handle_) WinHttpCloseHandle(handle_);
    handle_ = nullptr;
  }
  // The handle was closed elsewhere (in the status callback): do not close it again.
  void forget() { handle_ = nullptr; }

 private:
  HINTERNET handle_;
};

const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// What the status callback learns about the server's key while the request is being sent.
struct KeyCheck {
  const std::string* pinned = nullptr;
  std::string seen;
  bool checked = false;
  bool mismatch = false;
  bool requestClosed = false;
};

// SHA-256 of the DER SubjectPublicKeyInfo of the server certificate on a request; empty when
// the certificate or its key cannot be read.
std::string serverKeyDigest(HINTERNET request) {
  PCCERT_CONTEXT cert = nullptr;
  DWORD size = sizeof cert;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert)
    return {};
  std::string digest;
  BYTE* der = nullptr;
  DWORD derSize = 0;
  if (CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO,
                          &cert->pCertInfo->SubjectPublicKeyInfo, CRYPT_ENCODE_ALLOC_FLAG,
                          nullptr, &der, &derSize)) {
    BYTE hash[32];
    DWORD hashSize = sizeof hash;
    if (CryptHashCertificate2(L"SHA256", 0, nullptr, der, derSize, hash, &hashSize) &&
        hashSize == sizeof hash)
      digest = lowerHex(hash, hashSize);
    LocalFree(der);
  }
  CertFreeCertificateContext(cert);
  return digest;
}

// Runs on this thread from inside WinHttpSendRequest, after the TLS handshake and before the
// request is written. A key other than the pinned one cancels the request by closing it; the
// exchange is failed afterwards whatever the send did, as the request may already be on its way.
void CALLBACK checkServerKey(HINTERNET request, DWORD_PTR context, DWORD status, void*, DWORD) {
  if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || context == 0) return;
  auto* check = reinterpret_cast<KeyCheck*>(context);
  if (check->checked) return;
  check->checked = true;
  check->seen = serverKeyDigest(request);
  if (!check->pinned->empty() && !sameKeyDigest(*check->pinned, check->seen)) {
    check->mismatch = true;
    check->requestClosed = true;
    WinHttpCloseHandle(request);
  }
}

std::u16string extraHeaders(const HttpRequest& request) {
  std::u16string headers;
  if (!request.headerAccessToken.empty())
    headers += u"accesstoken: " + utf8ToWide(request.headerAccessToken) + u"\r\n";
  if (!request.headerTerminalId.empty())
    headers += u"terminalId: " + utf8ToWide(request.headerTerminalId) + u"\r\n";
  return headers;
}

// The receive limits again, on the request: some WinHTTP implementations honour them only there.
void setRequestTimeouts(HINTERNET request, const HttpRequest& settings) {
  WinHttpSetTimeouts(request, ResolveTimeoutMs, settings.connectTimeoutMs, settings.sendTimeoutMs,
                     settings.receiveTimeoutMs);
  DWORD receive = static_cast<DWORD>(settings.receiveTimeoutMs);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive, sizeof receive);
}

void configureRequest(HINTERNET request, const HttpRequest& settings) {
  if (settings.secure) {
    DWORD flags = IgnoreCertificateProblems;
    WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    WinHttpSetStatusCallback(request, checkServerKey, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
  }
  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
}

// Whether the body is shorter than its announced length: the connection ended early, even
// where the HTTP client reports the short body as the end of the reply (wine's does so).
bool cutShort(HINTERNET request, const HttpResult& result) {
  if (result.httpStatus == 204 || result.httpStatus == 304) return false;
  DWORD announced = 0;
  DWORD size = sizeof announced;
  return WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size,
                             WINHTTP_NO_HEADER_INDEX) &&
         result.responseBody.size() < announced;
}

// Reads the body until the end or the cap; failures keep what was read.
void readBody(HINTERNET request, HttpResult& result) {
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      failExchange(result, GetLastError());
      return;
    }
    if (available == 0) break;
    std::vector<char> buffer(available);
    DWORD read = 0;
    if (!WinHttpReadData(request, buffer.data(), available, &read)) {
      failExchange(result, GetLastError());
      return;
    }
    result.responseBody.append(buffer.data(), read);
    if (result.responseBody.size() > MaxResponseBytes) {
      result.completed = true;
      return;
    }
  }
  if (cutShort(request, result)) {
    failExchange(result, ConnectionErrorCode);
    return;
  }
  result.completed = true;
}

// Sends the request and reads the reply; the key check decides afterwards whether any of it
// may be believed.
void exchange(HINTERNET request, const HttpRequest& settings, KeyCheck& check,
              HttpResult& result) {
  std::u16string headers = extraHeaders(settings);
  BOOL sent = WinHttpSendRequest(
      request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : wide(headers),
      headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0,
      reinterpret_cast<DWORD_PTR>(&check));
  if (check.mismatch) return;
  if (sent) result.sent = true;
  if (!sent || !WinHttpReceiveResponse(request, nullptr)) {
    failExchange(result, GetLastError());
    return;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    result.httpStatus = status;
  readBody(request, result);
}

// Windows 7 offers only SSL 3 and TLS 1.0 unless the program asks for more, and a terminal may
// accept TLS 1.2 only. The first set also keeps TLS 1.3 where the system has it; a system that
// does not know the 1.3 flag refuses the whole set, so the second omits it. A system that refuses
// both (Windows 7 without the update that brings TLS 1.2 to WinHTTP) keeps its defaults: the
// exchange is still tried and fails, if it must, as any secure channel failure does.
void offerTls12(HINTERNET session) {
  const DWORD tls10To12 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 |
                          WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  for (DWORD protocols : {tls10To12 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3, tls10To12}) {
    if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols))
      return;
  }
}

}  // namespace

HttpResult httpExchange(const HttpRequest& settings) {
  HttpResult result;
  Handle session(WinHttpOpen(L"Tavenor/" TAVENOR_VERSION, WINHTTP_ACCESS_TYPE_NO_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.get()) {
    failSetup(result, GetLastError());
    return result;
  }
  offerTls12(session.get());
  // Before the connection and request exist: they take their limits from the session.
  WinHttpSetTimeouts(session.get(), ResolveTimeoutMs, settings.connectTimeoutMs,
                     settings.sendTimeoutMs, settings.receiveTimeoutMs);
  Handle connection(WinHttpConnect(session.get(), wide(settings.host), settings.port, 0));
  if (!connection.get()) {
    failSetup(result, GetLastError());
    return result;
  }
  std::u16string path = utf8ToWide(settings.pathAndQuery);
  Handle request(WinHttpOpenRequest(connection.get(), L"GET", wide(path), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    settings.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request.get()) {
    failSetup(result, GetLastError());
    return result;
  }
  setRequestTimeouts(request.get(), settings);
  configureRequest(request.get(), settings);

  KeyCheck check;
  check.pinned = &settings.pinnedKeySha256;
  exchange(request.get(), settings, check, result);
  if (check.requestClosed) request.forget();
  if (settings.secure) result.serverKeySha256 = check.seen;
  // A pinned exchange counts only when the callback saw the pinned key before sending.
  bool pinned = settings.secure && !settings.pinnedKeySha256.empty();
  if (check.mismatch || (pinned && result.sent && !check.checked)) failPinMismatch(result);
  return result;
}

}  // namespace tavenor
