// The exchange over libcurl. One easy handle is driven through its own multi handle, so that this
// loop, not libcurl's coarse whole-transfer timers, decides when each step has waited too long:
// name resolution 5 s, connecting (TCP and TLS) connectTimeoutMs, sending sendTimeoutMs, and each
// single wait for response headers or body data receiveTimeoutMs; and over all of them the whole
// exchange's limit (exchangeLimitMs), which a peer that drips its reply cannot stretch.
//
// libcurl results and the failure kinds (curlError; the CURLcode is kept as the native code):
//
//   libcurl result                                     failure
//   ------------------------------------------------   ----------------
//   CURLE_OPERATION_TIMEDOUT, and this loop's own       TimedOut
//     step and exchange deadlines
//   CURLE_COULDNT_RESOLVE_HOST, a host that the URL     NameNotResolved
//     API refuses
//   CURLE_COULDNT_CONNECT                               CannotConnect
//   CURLE_SEND_ERROR, CURLE_RECV_ERROR,                 ConnectionBroken
//     CURLE_PARTIAL_FILE, CURLE_GOT_NOTHING,
//     CURLE_WEIRD_SERVER_REPLY, CURLE_UNSUPPORTED_PROTOCOL
//     (a reply that is no HTTP, as WinHTTP sees it too)
//   CURLE_SSL_CONNECT_ERROR, CURLE_SSL_CERTPROBLEM,     SecureChannel
//     CURLE_SSL_CIPHER, CURLE_PEER_FAILED_VERIFICATION,
//     CURLE_SSL_ISSUER_ERROR, CURLE_SSL_INVALIDCERTSTATUS,
//     CURLE_SSL_SHUTDOWN_FAILED, CURLE_USE_SSL_FAILED
//   headers over MaxResponseHeaderBytes (counted        ReplyTooLarge
//     here), CURLE_OUT_OF_MEMORY (libcurl's answer to
//     a header line over its own limit),
//     CURLE_FILESIZE_EXCEEDED, CURLE_TOO_LARGE (newer libcurl)
//   CURLE_SSL_PINNEDPUBKEYNOTMATCH                      outcome KeyChanged
//   anything else                                       Other
#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "base/crypto_library_posix.h"
#include "base/http.h"
#include "base/http_failure.h"
#include "base/text.h"
#include "tavenor_version.h"

namespace tavenor {

HttpFailure failureOfCurlResult(int curlResult) {
  switch (static_cast<CURLcode>(curlResult)) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
      return HttpFailure::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return HttpFailure::CannotConnect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // a reply without a status line (HTTP/0.9, refused)
      return HttpFailure::ConnectionBroken;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return HttpFailure::SecureChannel;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FILESIZE_EXCEEDED:
      return HttpFailure::ReplyTooLarge;
    default:
      break;
  }
  // CURLE_TOO_LARGE (100) exists from libcurl 8.6 on; older ones give CURLE_OUT_OF_MEMORY.
  if (curlResult == 100) return HttpFailure::ReplyTooLarge;
  return HttpFailure::Other;
}

HttpError curlError(int curlResult) {
  return {failureOfCurlResult(curlResult), {HttpCodeOrigin::Curl, static_cast<unsigned long>(curlResult)}};
}

namespace {

// The release is built against Debian 11's libcurl 7.74 and runs with 7.74 up to 8.x, so options
// newer than 7.74 are named here by their fixed numbers, and each one the running libcurl refuses
// has an older equivalent below.
#if LIBCURL_VERSION_NUM < 0x075500
constexpr CURLoption CURLOPT_PROTOCOLS_STR = static_cast<CURLoption>(CURLOPTTYPE_STRINGPOINT + 318);
constexpr CURLoption CURLOPT_REDIR_PROTOCOLS_STR = static_cast<CURLoption>(CURLOPTTYPE_STRINGPOINT + 319);
#endif
#if LIBCURL_VERSION_NUM < 0x075000
constexpr CURLoption CURLOPT_PREREQFUNCTION = static_cast<CURLoption>(CURLOPTTYPE_FUNCTIONPOINT + 312);
constexpr CURLoption CURLOPT_PREREQDATA = static_cast<CURLoption>(CURLOPTTYPE_OBJECTPOINT + 313);
constexpr int CURL_PREREQFUNC_OK = 0;
#endif
// The bit-mask forms that 7.85 replaced with the texts above (deprecated there, still honoured).
constexpr CURLoption LegacyProtocols = static_cast<CURLoption>(CURLOPTTYPE_LONG + 181);
constexpr CURLoption LegacyRedirectProtocols = static_cast<CURLoption>(CURLOPTTYPE_LONG + 182);
constexpr long HttpAndHttps = 1L | 2L;  // CURLPROTO_HTTP | CURLPROTO_HTTPS

constexpr int64_t ResolveTimeoutMs = 5000;
constexpr char UserAgent[] = "Tavenor/" TAVENOR_VERSION;

using Clock = std::chrono::steady_clock;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// libcurl's global state is set up once per process, whichever thread comes first.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

enum class Step { Resolving, Connecting, Sending, Receiving };

// What the callbacks learn while libcurl runs the exchange.
struct Progress {
  HttpResult* result = nullptr;
  int32_t connectTimeoutMs = 0;
  int32_t sendTimeoutMs = 0;
  int32_t receiveTimeoutMs = 0;
  bool sent = false;  // the request has been handed over
  Step step = Step::Resolving;
  int64_t stepStartMs = 0;    // start of the step, or the last data received while receiving
  int64_t exchangeEndMs = 0;  // the whole exchange's deadline
  std::string sentTail;       // last bytes of the request handed over, to see its blank line
  bool capped = false;        // the body passed MaxResponseBytes and reading stopped
  size_t headerBytes = 0;     // response header bytes so far (interim 1xx replies included)
  bool headersTooLarge = false;

  void enter(Step next) {
    step = next;
    stepStartMs = nowMs();
  }

  void markSent() {
    if (sent) return;
    sent = true;
    enter(Step::Receiving);
  }

  int64_t stepDeadlineMs() const {
    switch (step) {
      case Step::Resolving:
        return stepStartMs + ResolveTimeoutMs;
      case Step::Connecting:
        return stepStartMs + connectTimeoutMs;
      case Step::Sending:
        return stepStartMs + sendTimeoutMs;
      case Step::Receiving:
        return stepStartMs + receiveTimeoutMs;
    }
    return stepStartMs;
  }

  int64_t deadlineMs() const { return std::min(stepDeadlineMs(), exchangeEndMs); }
};

// Called for the socket of each connection attempt: the name has been resolved.
int onSocketOpened(void* userData, curl_socket_t, curlsocktype) {
  auto* progress = static_cast<Progress*>(userData);
  if (progress->step == Step::Resolving) progress->enter(Step::Connecting);
  return CURL_SOCKOPT_OK;
}

// Called once the connection (TCP and TLS) stands, right before the request goes out.
int onConnected(void* userData, char*, char*, int, int) {
  auto* progress = static_cast<Progress*>(userData);
  if (progress->step < Step::Sending) progress->enter(Step::Sending);
  return CURL_PREREQFUNC_OK;
}

// libcurl reports here every piece of the request it has written to the connection and every
// piece of the response it has read. The request is a GET without a body, so it has been handed
// over once what was written ends with its blank line.
int onTraffic(CURL*, curl_infotype type, char* data, size_t size, void* userData) {
  auto* progress = static_cast<Progress*>(userData);
  if (type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT) {
    // A libcurl older than 7.80 has no call before sending; the first bytes out mark it instead.
    if (progress->step < Step::Sending) progress->enter(Step::Sending);
    progress->sentTail.append(data, size);
    if (progress->sentTail.size() > 4) progress->sentTail.erase(0, progress->sentTail.size() - 4);
    if (progress->sentTail == "\r\n\r\n") progress->markSent();
  } else if (type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN) {
    progress->markSent();  // a response proves the request had been handed over
    progress->stepStartMs = nowMs();
  }
  return 0;
}

size_t onBody(char* data, size_t size, size_t count, void* userData) {
  auto* progress = static_cast<Progress*>(userData);
  size_t bytes = size * count;
  progress->result->responseBody.append(data, bytes);
  progress->stepStartMs = nowMs();
  if (progress->result->responseBody.size() > MaxResponseBytes) {
    progress->capped = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR, read as completed below
  }
  return bytes;
}

size_t onHeader(char*, size_t size, size_t count, void* userData) {
  auto* progress = static_cast<Progress*>(userData);
  progress->headerBytes += size * count;
  if (progress->headerBytes > MaxResponseHeaderBytes) {
    progress->headersTooLarge = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR, read as a reply too large below
  }
  return size * count;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The URL from its parts; the host goes through the URL API so that no text in it can change
// the scheme, port or path. Null when the URL API refuses a part.
Url buildUrl(const HttpRequest& request) {
  Url url(curl_url());
  if (!url) return nullptr;
  std::string host = wideToUtf8(request.host);
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string path = request.pathAndQuery;
  std::string query;
  size_t mark = path.find('?');
  if (mark != std::string::npos) {
    query = path.substr(mark + 1);
    path.erase(mark);
  }
  if (path.empty()) path = "/";
  std::string port = std::to_string(request.port);
  bool ok = curl_url_set(url.get(), CURLUPART_SCHEME, request.secure ? "https" : "http", 0) == CURLUE_OK &&
            curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK &&
            curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0) == CURLUE_OK &&
            curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK &&
            (mark == std::string::npos || curl_url_set(url.get(), CURLUPART_QUERY, query.c_str(), 0) == CURLUE_OK);
  return ok ? std::move(url) : nullptr;
}

std::string requestTarget(const HttpRequest& request) {
  return request.pathAndQuery.empty() ? std::string("/") : request.pathAndQuery;
}

// A target goes into the request line as it is: no blank or control byte may split that line.
bool isSafeTarget(const std::string& target) {
  for (unsigned char c : target)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

// Exactly the caller's headers; the ones libcurl would add on its own are removed.
HeaderList buildHeaders(const HttpRequest& request) {
  curl_slist* list = curl_slist_append(nullptr, "Accept:");
  list = curl_slist_append(list, "Expect:");
  if (!request.headerAccessToken.empty())
    list = curl_slist_append(list, ("accesstoken: " + request.headerAccessToken).c_str());
  if (!request.headerTerminalId.empty())
    list = curl_slist_append(list, ("terminalId: " + request.headerTerminalId).c_str());
  return HeaderList(list);
}

// "sha256//" and the base64 of the pinned digest, the form libcurl checks the server key against.
std::string curlPin(const std::string& pinnedHex) {
  unsigned char digest[32];
  for (size_t i = 0; i < sizeof digest; ++i)
    digest[i] = static_cast<unsigned char>(std::stoul(pinnedHex.substr(i * 2, 2), nullptr, 16));
  unsigned char base64[48] = {};
  const CryptoLibrary* crypto = cryptoLibrary();
  if (!crypto) return "sha256//";  // matches no key: the pinned exchange fails as a changed key
  crypto->encodeBase64(base64, digest, sizeof digest);
  return "sha256//" + std::string(reinterpret_cast<char*>(base64));
}

// SHA-256 of the DER SubjectPublicKeyInfo in a PEM certificate; empty when it cannot be read.
std::string keyDigestOfPem(const char* pem) {
  const CryptoLibrary* c = cryptoLibrary();
  if (!c) return {};
  std::unique_ptr<BIO, int (*)(BIO*)> bio(c->memoryBio(pem, -1), c->bioFree);
  if (!bio) return {};
  std::unique_ptr<X509, void (*)(X509*)> cert(c->readPemCertificate(bio.get(), nullptr, nullptr, nullptr),
                                              c->certificateFree);
  if (!cert) return {};
  unsigned char* der = nullptr;
  int size = c->encodePublicKey(c->certificatePublicKey(cert.get()), &der);
  if (size <= 0) return {};
  unsigned char digest[32];
  c->sha256(der, static_cast<size_t>(size), digest);
  c->cryptoFree(der, __FILE__, __LINE__);
  return lowerHex(digest, sizeof digest);
}

// The server certificate's key digest, from the chain libcurl gathered during the handshake.
std::string serverKeyDigest(CURL* easy) {
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || !info || info->num_of_certs < 1) return {};
  static const char Field[] = "Cert:";
  for (curl_slist* item = info->certinfo[0]; item; item = item->next) {
    if (std::strncmp(item->data, Field, sizeof Field - 1) == 0) return keyDigestOfPem(item->data + sizeof Field - 1);
  }
  return {};
}

void configure(CURL* easy, CURLU* url, curl_slist* headers, const HttpRequest& request, Progress& progress) {
  curl_easy_setopt(easy, CURLOPT_CURLU, url);
  // The URL gives the connection its scheme, host and port; the request line carries the target
  // exactly as the caller encoded it (the URL API would rewrite "%2F" as "%2f").
  curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, requestTarget(request).c_str());
  if (curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK)
    curl_easy_setopt(easy, LegacyProtocols, HttpAndHttps);
  if (curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
    curl_easy_setopt(easy, LegacyRedirectProtocols, HttpAndHttps);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // also ignores the *_proxy environment
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  // The loop below enforces each step's limit; libcurl's own limit only backs it up.
  long backstopMs = ResolveTimeoutMs + std::max(request.connectTimeoutMs, 0) + 1000;
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, backstopMs);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, onSocketOpened);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &progress);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &progress);
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, onTraffic);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &progress);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);  // makes libcurl call onTraffic, prints nothing
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &progress);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &progress);
  if (request.secure) {
    // The devices this transport serves present self-signed certificates: no authority vouches
    // for them. The key is pinned instead, on first contact by the caller and from then on
    // checked here, during the handshake, so that nothing is sent to a server with another key.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
    if (!request.pinnedKeySha256.empty())
      curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, curlPin(request.pinnedKeySha256).c_str());
  }
}

// Runs the transfer until it ends or a step overruns its limit. Returns the libcurl result, or
// CURLE_OPERATION_TIMEDOUT when this loop stopped it.
CURLcode drive(CURL* easy, Progress& progress) {
  CURLM* multi = curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  curl_multi_add_handle(multi, easy);
  CURLcode outcome = CURLE_OK;
  for (;;) {
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    if (code != CURLM_OK) {
      outcome = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (running == 0) {
      int left = 0;
      CURLMsg* message = curl_multi_info_read(multi, &left);
      outcome = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_GOT_NOTHING;
      break;
    }
    int64_t waitMs = progress.deadlineMs() - nowMs();
    if (waitMs <= 0) {
      outcome = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<int64_t>(waitMs, 1000)), nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  return outcome;
}

}  // namespace

HttpResult httpExchange(const HttpRequest& request) {
  HttpResult result;
  initCurlOnce();
  bool pinned = request.secure && !request.pinnedKeySha256.empty();
  if (pinned && !sameKeyDigest(request.pinnedKeySha256, request.pinnedKeySha256)) {
    failPinMismatch(result);  // a damaged pin matches no key: nothing is sent
    return result;
  }
  Url url = buildUrl(request);
  if (!isSafeTarget(requestTarget(request))) {
    failSetup(result, {HttpFailure::Other, {HttpCodeOrigin::Curl, CURLE_URL_MALFORMAT}});
    return result;
  }
  if (!url) {
    failSetup(result, {HttpFailure::NameNotResolved, {HttpCodeOrigin::Curl, CURLE_URL_MALFORMAT}});
    return result;
  }
  Easy easy(curl_easy_init());
  HeaderList headers = buildHeaders(request);
  if (!easy || !headers) {
    failSetup(result, {HttpFailure::Other, {HttpCodeOrigin::Curl, CURLE_OUT_OF_MEMORY}});
    return result;
  }
  Progress progress;
  progress.result = &result;
  progress.connectTimeoutMs = request.connectTimeoutMs;
  progress.sendTimeoutMs = request.sendTimeoutMs;
  progress.receiveTimeoutMs = request.receiveTimeoutMs;
  progress.enter(Step::Resolving);
  progress.exchangeEndMs = progress.stepStartMs + exchangeLimitMs(request);
  configure(easy.get(), url.get(), headers.get(), request, progress);

  CURLcode outcome = drive(easy.get(), progress);
  long status = 0;
  if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0)
    result.httpStatus = static_cast<uint32_t>(status);
  if (request.secure) result.serverKeySha256 = serverKeyDigest(easy.get());

  bool keyChanged =
      outcome == CURLE_SSL_PINNEDPUBKEYNOTMATCH ||
      (pinned && !result.serverKeySha256.empty() && !sameKeyDigest(request.pinnedKeySha256, result.serverKeySha256));
  if (keyChanged) {
    failPinMismatch(result);
  } else if (outcome == CURLE_OK || (outcome == CURLE_WRITE_ERROR && progress.capped)) {
    result.outcome = HttpOutcome::Completed;
  } else if (outcome == CURLE_WRITE_ERROR && progress.headersTooLarge) {
    failExchange(result, progress.sent, {HttpFailure::ReplyTooLarge, {HttpCodeOrigin::Curl, CURLE_WRITE_ERROR}});
  } else {
    failExchange(result, progress.sent, curlError(outcome));
  }
  return result;
}

}  // namespace tavenor
