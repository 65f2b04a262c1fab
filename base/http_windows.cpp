// The exchange over WinHTTP, in synchronous mode, with its own session, connection and request.
//
// Deadline. A synchronous WinHTTP call waits as long as each piece of the reply keeps coming
// within the receive limit, so a peer that drips its reply can hold it for ever; and closing the
// request handle from another thread does not interrupt a call that is already waiting under
// wine. So the exchange runs on a worker thread while the calling thread waits for it until the
// exchange's limit (exchangeLimitMs) or, before the connection stands, the connect limit; then it
// closes the worker's request handle (which ends the waiting call on Windows) and returns a
// time-out. A worker left behind stops at its next call on the closed handle (one held back before
// a write, below, never does); it keeps a reference to this module so that the add-in cannot be
// unloaded under it.
//
// Pinned HTTPS. WinHTTP offers no check of the key inside the handshake: the status callback sees
// the key only when the request is about to be written, and closing the request there does not
// stop the write under wine. So a token-less "GET /" goes first, and its connection's key is
// checked against the pin after its reply; the real request then follows, normally over that
// verified connection from the session's pool. But the pool may have lost it (the peer closed it,
// or said "Connection: close"), and then WinHTTP opens a new one, to whoever answers now. The
// callback therefore reads the key of the connection that is actually used right before every
// write of a pinned request, and a key other than the pin means that the request, with its token
// headers and with a refresh token in its URL, is never written: see withhold. The probe keeps
// that rare; a peer that simply has another key is refused after the probe, with nothing held.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/http.h"
#include "base/http_failure.h"
#include "base/text.h"
#include "base/wide_text_windows.h"
#include "tavenor_version.h"

namespace tavenor {
namespace {

// WinHTTP codes, and the Winsock codes that wine's WinHTTP reports in their place, by the kind
// of failure they are (see winHttpError).
constexpr DWORD TimeoutCode = 12002;                   // ERROR_WINHTTP_TIMEOUT
constexpr DWORD NameNotResolvedCode = 12007;           // ERROR_WINHTTP_NAME_NOT_RESOLVED
constexpr DWORD CancelledCode = 12017;                 // ERROR_WINHTTP_OPERATION_CANCELLED
constexpr DWORD CannotConnectCode = 12029;             // ERROR_WINHTTP_CANNOT_CONNECT
constexpr DWORD ConnectionErrorCode = 12030;           // ERROR_WINHTTP_CONNECTION_ERROR
constexpr DWORD ClientCertificateNeededCode = 12044;   // ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED
constexpr DWORD InvalidAuthorityCode = 12045;          // ERROR_WINHTTP_SECURE_INVALID_CA
constexpr DWORD InvalidServerResponseCode = 12152;     // closed without an answer
constexpr DWORD SecureChannelErrorCode = 12157;        // ERROR_WINHTTP_SECURE_CHANNEL_ERROR
constexpr DWORD SecureInvalidCertificateCode = 12169;  // ERROR_WINHTTP_SECURE_INVALID_CERT
constexpr DWORD SecureFailureCode = 12175;             // ERROR_WINHTTP_SECURE_FAILURE
constexpr DWORD HeaderCountExceededCode = 12181;       // ERROR_WINHTTP_HEADER_COUNT_EXCEEDED
constexpr DWORD HeaderSizeOverflowCode = 12182;        // ERROR_WINHTTP_HEADER_SIZE_OVERFLOW
constexpr DWORD ChunkHeaderSizeOverflowCode = 12183;   // ERROR_WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW
constexpr DWORD DrainOverflowCode = 12184;             // ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW
constexpr DWORD WinsockAbortedCode = 10053;            // WSAECONNABORTED
constexpr DWORD WinsockResetCode = 10054;              // WSAECONNRESET
constexpr DWORD WinsockTimeoutCode = 10060;            // WSAETIMEDOUT
constexpr DWORD WinsockRefusedCode = 10061;            // WSAECONNREFUSED

HttpFailure failureOfCode(unsigned long code) {
  switch (code) {
    case TimeoutCode:
    case WinsockTimeoutCode:
      return HttpFailure::TimedOut;
    case NameNotResolvedCode:
      return HttpFailure::NameNotResolved;
    case CannotConnectCode:
    case WinsockRefusedCode:
      return HttpFailure::CannotConnect;
    case ConnectionErrorCode:
    case InvalidServerResponseCode:
    case WinsockAbortedCode:
    case WinsockResetCode:
      return HttpFailure::ConnectionBroken;
    case SecureChannelErrorCode:
    case SecureFailureCode:
    case SecureInvalidCertificateCode:
    case ClientCertificateNeededCode:
    case InvalidAuthorityCode:
      return HttpFailure::SecureChannel;
    case HeaderCountExceededCode:
    case HeaderSizeOverflowCode:
    case ChunkHeaderSizeOverflowCode:
    case DrainOverflowCode:
      return HttpFailure::ReplyTooLarge;
    default:
      return HttpFailure::Other;
  }
}

// Winsock's numbers (WSABASEERR 10000 on) come from wine's WinHTTP, never from WinHTTP's own range.
HttpCodeOrigin originOfCode(unsigned long code) {
  return code >= 10000 && code < 12000 ? HttpCodeOrigin::Winsock : HttpCodeOrigin::WinHttp;
}

HttpError lastError() { return winHttpError(GetLastError()); }

constexpr int ResolveTimeoutMs = 5000;
// Unknown authority, wrong usage, name mismatch, expired: the devices this transport serves
// present self-signed certificates. Their key is pinned instead (see checkBeforeWriting).
constexpr DWORD IgnoreCertificateProblems = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE |
                                            SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                                            SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
constexpr DWORD WatchedEvents = WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER | WINHTTP_CALLBACK_FLAG_SEND_REQUEST;

using Clock = std::chrono::steady_clock;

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

 private:
  HINTERNET handle_;
};

// SHA-256 of the DER SubjectPublicKeyInfo of the server certificate on a request; empty when
// the certificate or its key cannot be read.
std::string serverKeyDigest(HINTERNET request) {
  PCCERT_CONTEXT cert = nullptr;
  DWORD size = sizeof cert;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert) return {};
  std::string digest;
  BYTE* der = nullptr;
  DWORD derSize = 0;
  if (CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &cert->pCertInfo->SubjectPublicKeyInfo,
                          CRYPT_ENCODE_ALLOC_FLAG, nullptr, &der, &derSize)) {
    BYTE hash[32];
    DWORD hashSize = sizeof hash;
    if (CryptHashCertificate2(L"SHA256", 0, nullptr, der, derSize, hash, &hashSize) && hashSize == sizeof hash)
      digest = lowerHex(hash, hashSize);
    LocalFree(der);
  }
  CertFreeCertificateContext(cert);
  return digest;
}

// One exchange, shared by the calling thread and the worker that runs it. The worker alone
// touches the WinHTTP handles, except the request handle that the caller closes when it gives up.
struct Exchange {
  explicit Exchange(const HttpRequest& request) : settings(request) {}

  const HttpRequest settings;
  std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  HttpResult result;            // the status and body as far as read
  bool done = false;            // the worker has finished; result is final
  bool abandoned = false;       // the caller gave up at a deadline
  HINTERNET request = nullptr;  // the worker's current request handle, while open
  bool connecting = false;      // a connection is being opened (name resolved)
  Clock::time_point connectingAt{};
  bool connectionStands = false;  // the request is being written: connecting is over
  bool realRequestGoing = false;  // the real request (not the probe) is being written

  // The worker's request handle: closed by whichever side gets there first. False (and the
  // handle closed) when the caller has already given up: nothing more is sent.
  bool adopt(HINTERNET handle) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!abandoned) {
        request = handle;
        return true;
      }
    }
    WinHttpCloseHandle(handle);
    return false;
  }
  void release(HINTERNET handle) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (request != handle) return;  // the caller closed it
      request = nullptr;
    }
    WinHttpCloseHandle(handle);
  }
  bool gaveUp() {
    std::lock_guard<std::mutex> lock(mutex);
    return abandoned;
  }
};

// What the status callback learns about one request, and what it checks on a pinned one.
struct RequestWatch {
  Exchange* exchange = nullptr;
  bool real = false;  // the request the caller asked for (not the probe)
  bool secure = false;
  const std::string* pinned = nullptr;  // pinned key, real request of a pinned exchange only
  std::string seen;                     // the key of the connection last written to
  bool checked = false;                 // the request was about to be written at least once
};

void noteConnecting(Exchange& exchange) {
  std::lock_guard<std::mutex> lock(exchange.mutex);
  if (exchange.connecting) return;
  exchange.connecting = true;
  exchange.connectingAt = Clock::now();
  exchange.changed.notify_all();
}

void noteWriting(Exchange& exchange, bool real) {
  std::lock_guard<std::mutex> lock(exchange.mutex);
  exchange.connectionStands = true;
  if (real) exchange.realRequestGoing = true;
  exchange.changed.notify_all();
}

// A pinned request about to be written to a connection whose key is not the pin. WinHTTP writes
// it as soon as the status callback returns: under wine even when its handle was closed in the
// callback. So the worker never returns into WinHTTP: the caller gets the result now (the key
// changed, nothing sent), and the worker waits until the process ends, keeping its request, that
// connection and this module. Only a peer that lets the probe's connection reach the pinned key
// and the next one another key brings an exchange here; each one stopped so keeps an idle thread.
[[noreturn]] void withhold(Exchange& exchange, const std::string& seen) {
  {
    std::lock_guard<std::mutex> lock(exchange.mutex);
    exchange.request = nullptr;  // no longer the caller's to close: WinHTTP's call on it never ends
    HttpResult result;
    result.serverKeySha256 = seen;
    failPinMismatch(result);
    exchange.result = std::move(result);
    exchange.done = true;
    exchange.changed.notify_all();
  }
  for (;;) Sleep(INFINITE);
}

// Right before the request is written, each time it is (WinHTTP may write it again over another
// connection): the key it goes to, remembered for the first contact, and on a pinned exchange
// checked against the pin. An unreadable key is no match.
void checkBeforeWriting(HINTERNET request, RequestWatch& watch) {
  watch.checked = true;
  watch.seen = serverKeyDigest(request);
  if (watch.pinned && !sameKeyDigest(*watch.pinned, watch.seen)) withhold(*watch.exchange, watch.seen);
}

// Runs on the worker thread from inside WinHttpSendRequest.
void CALLBACK onStatus(HINTERNET request, DWORD_PTR context, DWORD status, void*, DWORD) {
  if (context == 0) return;
  auto& watch = *reinterpret_cast<RequestWatch*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER) {
    noteConnecting(*watch.exchange);
  } else if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST) {
    if (watch.secure && watch.real) checkBeforeWriting(request, watch);
    noteWriting(*watch.exchange, watch.real);
  }
}

std::u16string extraHeaders(const HttpRequest& request) {
  std::u16string headers;
  if (!request.headerAccessToken.empty()) headers += u"accesstoken: " + utf8ToWide(request.headerAccessToken) + u"\r\n";
  if (!request.headerTerminalId.empty()) headers += u"terminalId: " + utf8ToWide(request.headerTerminalId) + u"\r\n";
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

HINTERNET openRequest(HINTERNET connection, const wchar_t* verb, const std::u16string& path,
                      const HttpRequest& settings, RequestWatch& watch) {
  HINTERNET request = WinHttpOpenRequest(connection, verb, winText(path), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, settings.secure ? WINHTTP_FLAG_SECURE : 0);
  if (!request) return nullptr;
  setRequestTimeouts(request, settings);
  if (settings.secure) {
    DWORD flags = IgnoreCertificateProblems;
    WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  }
  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
  DWORD headerLimit = MaxResponseHeaderBytes;
  WinHttpSetOption(request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &headerLimit, sizeof headerLimit);
  // Without the callback a pinned request could not be checked before it is written.
  if (WinHttpSetStatusCallback(request, onStatus, WatchedEvents, 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    DWORD code = GetLastError();
    WinHttpCloseHandle(request);
    SetLastError(code);
    return nullptr;
  }
  watch.secure = settings.secure;
  return watch.exchange->adopt(request) ? request : nullptr;
}

bool send(HINTERNET request, const std::u16string& headers, RequestWatch& watch) {
  return WinHttpSendRequest(request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : winText(headers),
                            headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0,
                            reinterpret_cast<DWORD_PTR>(&watch));
}

// Whether the body is shorter than its announced length: the connection ended early, even
// where the HTTP client reports the short body as the end of the reply (wine's does so).
bool cutShort(HINTERNET request, uint32_t httpStatus, size_t bodySize) {
  if (httpStatus == 204 || httpStatus == 304) return false;
  DWORD announced = 0;
  DWORD size = sizeof announced;
  return WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size, WINHTTP_NO_HEADER_INDEX) &&
         bodySize < announced;
}

// Reads the body until the end or the cap, a chunk at a time, into the shared result; returns
// 0 when read to the end or the cap, otherwise the failure code. Failures keep what was read.
DWORD readBody(HINTERNET request, Exchange& exchange, std::string* into) {
  size_t total = 0;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) return GetLastError();
    if (available == 0) break;
    DWORD wanted = static_cast<DWORD>(std::min<size_t>(available, MaxReadChunkBytes));
    std::vector<char> buffer(wanted);
    DWORD read = 0;
    if (!WinHttpReadData(request, buffer.data(), wanted, &read)) return GetLastError();
    total += read;
    if (into) {
      std::lock_guard<std::mutex> lock(exchange.mutex);
      into->append(buffer.data(), read);
    }
    if (total > MaxResponseBytes) return 0;
    if (exchange.gaveUp()) return TimeoutCode;
  }
  return 0;
}

// Whether the response headers pass the limit (checked here too: wine's WinHTTP has none).
bool headersTooLarge(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &size, WINHTTP_NO_HEADER_INDEX);
  return size / sizeof(wchar_t) > MaxResponseHeaderBytes;
}

uint32_t statusOf(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  return status;
}

// The token-less probe of a pinned exchange: a reply over a connection whose key equals the pin.
// Returns true when the real request may follow; otherwise the result says why not, with nothing
// sent.
bool probe(HINTERNET connection, Exchange& exchange, HttpResult& result) {
  RequestWatch watch;
  watch.exchange = &exchange;
  HINTERNET request = openRequest(connection, L"GET", u"/", exchange.settings, watch);
  if (!request) {
    failSetup(result, winHttpError(exchange.gaveUp() ? CancelledCode : GetLastError()));
    return false;
  }
  if (!send(request, u"", watch) || !WinHttpReceiveResponse(request, nullptr)) {
    failExchange(result, false, lastError());  // not sent: no secret left
    exchange.release(request);
    return false;
  }
  result.serverKeySha256 = serverKeyDigest(request);
  if (!sameKeyDigest(exchange.settings.pinnedKeySha256, result.serverKeySha256)) {
    exchange.release(request);
    failPinMismatch(result);
    return false;
  }
  // Read to the end, so that the connection goes back to the pool for the real request.
  DWORD failure = readBody(request, exchange, nullptr);
  exchange.release(request);
  if (failure != 0) {
    failExchange(result, false, winHttpError(failure));
    return false;
  }
  return true;
}

// Sends the real request and reads the reply. A pinned one is written only where the key is the
// pin (checkBeforeWriting); one that was sent without that check having run is not believed.
void exchangeOnce(HINTERNET connection, Exchange& exchange, HttpResult& result) {
  const HttpRequest& settings = exchange.settings;
  bool pinned = settings.secure && !settings.pinnedKeySha256.empty();
  RequestWatch watch;
  watch.exchange = &exchange;
  watch.real = true;
  if (pinned) watch.pinned = &settings.pinnedKeySha256;
  HINTERNET request = openRequest(connection, L"GET", utf8ToWide(settings.pathAndQuery), settings, watch);
  if (!request) {
    failSetup(result, winHttpError(exchange.gaveUp() ? CancelledCode : GetLastError()));
    return;
  }
  BOOL sent = send(request, extraHeaders(settings), watch);
  if (settings.secure) result.serverKeySha256 = watch.seen;
  if (pinned && sent && !watch.checked) {
    exchange.release(request);
    failPinMismatch(result);
    return;
  }
  if (!sent || !WinHttpReceiveResponse(request, nullptr)) {
    failExchange(result, sent, lastError());
    exchange.release(request);
    return;
  }
  if (headersTooLarge(request)) {
    failExchange(result, true, winHttpError(HeaderSizeOverflowCode));
    exchange.release(request);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(exchange.mutex);
    exchange.result.httpStatus = result.httpStatus = statusOf(request);
  }
  DWORD failure = readBody(request, exchange, &exchange.result.responseBody);
  std::string body;
  {
    std::lock_guard<std::mutex> lock(exchange.mutex);
    body = exchange.result.responseBody;
  }
  result.responseBody = body;
  if (failure == 0 && body.size() <= MaxResponseBytes && cutShort(request, result.httpStatus, body.size()))
    failure = ConnectionErrorCode;
  exchange.release(request);
  if (failure != 0) {
    failExchange(result, true, winHttpError(failure));
    return;
  }
  result.outcome = HttpOutcome::Completed;
}

// Windows 7 offers only SSL 3 and TLS 1.0 unless the program asks for more, and a peer may
// accept TLS 1.2 only. The first set also keeps TLS 1.3 where the system has it; a system that
// does not know the 1.3 flag refuses the whole set, so the second omits it. A system that refuses
// both (Windows 7 without the update that brings TLS 1.2 to WinHTTP) keeps its defaults: the
// exchange is still tried and fails, if it must, as any secure channel failure does.
void offerTls12(HINTERNET session) {
  const DWORD tls10To12 =
      WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  for (DWORD protocols : {tls10To12 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3, tls10To12}) {
    if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) return;
  }
}

// The whole exchange, on the worker thread (or the caller's, where no thread could be started).
void run(Exchange& exchange) {
  const HttpRequest& settings = exchange.settings;
  HttpResult result;
  Handle session(WinHttpOpen(L"Tavenor/" TAVENOR_VERSION, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.get()) {
    failSetup(result, lastError());
  } else {
    offerTls12(session.get());
    // Before the connection and requests exist: they take their limits from the session.
    WinHttpSetTimeouts(session.get(), ResolveTimeoutMs, settings.connectTimeoutMs, settings.sendTimeoutMs,
                       settings.receiveTimeoutMs);
    Handle connection(WinHttpConnect(session.get(), winText(settings.host), settings.port, 0));
    bool pinned = settings.secure && !settings.pinnedKeySha256.empty();
    if (!connection.get()) {
      failSetup(result, lastError());
    } else if (pinned && !sameKeyDigest(settings.pinnedKeySha256, settings.pinnedKeySha256)) {
      failPinMismatch(result);  // a damaged pin matches no key: nothing is sent
    } else if (!pinned || probe(connection.get(), exchange, result)) {
      exchangeOnce(connection.get(), exchange, result);
    }
  }
  std::lock_guard<std::mutex> lock(exchange.mutex);
  exchange.result = std::move(result);
  exchange.done = true;
  exchange.changed.notify_all();
}

struct WorkerStart {
  std::shared_ptr<Exchange> exchange;
  HMODULE module = nullptr;
};

DWORD WINAPI workerMain(void* parameter) {
  HMODULE module = nullptr;
  {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(parameter));
    module = start->module;
    run(*start->exchange);
  }
  if (module) FreeLibraryAndExitThread(module, 0);
  return 0;
}

// Starts the worker; false, with the system's code, when no thread could be had.
bool startWorker(const std::shared_ptr<Exchange>& exchange, DWORD& failure) {
  auto start = std::make_unique<WorkerStart>();
  start->exchange = exchange;
  // The worker may outlive the call: it holds this module until it ends.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&workerMain), &start->module);
  HANDLE thread = CreateThread(nullptr, 0, workerMain, start.get(), 0, nullptr);
  if (!thread) {
    failure = GetLastError();
    if (start->module) FreeLibrary(start->module);
    return false;
  }
  start.release();
  CloseHandle(thread);
  return true;
}

// The time by which the worker must be done, as far as it has come: connecting has its own limit
// (after the fixed 5 s for the name), and the whole exchange its limit.
Clock::time_point deadline(const Exchange& exchange, Clock::time_point start) {
  const HttpRequest& settings = exchange.settings;
  auto end = start + std::chrono::milliseconds(exchangeLimitMs(settings));
  if (exchange.connectionStands) return end;
  auto connect = std::chrono::milliseconds(std::max(settings.connectTimeoutMs, 0));
  auto connectEnd = exchange.connecting ? exchange.connectingAt + connect
                                        : start + std::chrono::milliseconds(ResolveTimeoutMs) + connect;
  return std::min(end, connectEnd);
}

}  // namespace

HttpError winHttpError(unsigned long code) { return {failureOfCode(code), {originOfCode(code), code}}; }

HttpResult httpExchange(const HttpRequest& settings) {
  auto start = Clock::now();
  auto exchange = std::make_shared<Exchange>(settings);
  DWORD noThread = 0;
  if (!startWorker(exchange, noThread)) {
    // A pinned exchange may have to keep its thread for good (withhold): never the caller's.
    if (settings.secure && !settings.pinnedKeySha256.empty()) {
      HttpResult result;
      failSetup(result, winHttpError(noThread));
      return result;
    }
    run(*exchange);
    return exchange->result;
  }
  std::unique_lock<std::mutex> lock(exchange->mutex);
  for (;;) {
    if (exchange->done) return exchange->result;
    auto until = deadline(*exchange, start);
    if (Clock::now() >= until) break;
    exchange->changed.wait_until(lock, until);
  }
  // Too late: the worker's request is closed under it, and its result no longer counts.
  exchange->abandoned = true;
  HINTERNET request = exchange->request;
  exchange->request = nullptr;
  HttpResult result = exchange->result;
  bool sent = exchange->realRequestGoing;
  lock.unlock();
  if (request) WinHttpCloseHandle(request);
  failDeadline(result, sent);
  return result;
}

}  // namespace tavenor
