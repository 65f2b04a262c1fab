// One HTTP exchange with a device on the network: a GET without a body, synchronous, with its own
// connection (nothing is kept between exchanges). Never throws for network reasons; writes no
// log line. One implementation per OS: WinHTTP on Windows, libcurl on Linux.
//
// Limits. Each step waits at most its own limit (name resolution 5 s, connecting with TCP and TLS
// connectTimeoutMs, sending sendTimeoutMs, each single wait for response data receiveTimeoutMs),
// and the whole exchange, from the call to its return, takes at most exchangeLimitMs(request):
// connectTimeoutMs + the larger of sendTimeoutMs and receiveTimeoutMs, whatever the peer sends or
// drips (a byte a second, endless headers, a stream of 1xx replies). Overrunning it is a time-out
// (TimedOutAfterSend once the request was on its way, otherwise TimedOutBeforeSend). The limit is
// met to within tens of milliseconds on both transports.
//
// Pinned HTTPS (secure with a pinnedKeySha256): nothing that carries a secret (the access token
// header, a refresh token in the query) is written to a connection before the server key of that
// connection has been found equal to the pin. libcurl checks the key during the handshake; over
// WinHTTP a token-less "GET /" first verifies a connection, and the key of whichever connection
// the request then goes over is checked again right before it is written: where it differs, the
// request is never written (the exchange ends KeyChanged at once; the thread that ran it stays
// behind, idle, until the process ends).
#pragma once

#include <cstdint>
#include <string>

namespace tavenor {

struct HttpRequest {
  std::u16string host;  // IP address or host name, without scheme or port
  uint16_t port = 8080;
  bool secure = false;            // HTTPS when true
  std::string pathAndQuery;       // absolute path with the percent-encoded query appended
  std::string headerAccessToken;  // sent as "accesstoken: " when not empty
  std::string headerTerminalId;   // sent as "terminalId: " when not empty
  int32_t connectTimeoutMs = 5000;
  int32_t sendTimeoutMs = 15000;
  int32_t receiveTimeoutMs = 15000;  // each single wait for response headers or body data
  // HTTPS only: lower-case hex SHA-256 of the server's public key (SubjectPublicKeyInfo) that
  // the server presented before. Empty: any certificate is accepted (first contact).
  std::string pinnedKeySha256;
};

// What became of an exchange. Whether the request had gone out matters to the caller: a request
// that may have reached the peer must not be repeated blindly, one that never left may be.
enum class HttpOutcome {
  Completed,           // a response was received and its body read to the end or the cap
  NotSent,             // failed before the request went out: no connection, or set-up failed
  LostAfterSend,       // the request went out, then the connection broke or the reply was unusable
  TimedOutBeforeSend,  // a limit ran out while resolving or connecting (TCP and TLS)
  TimedOutAfterSend,   // the request went out; the reply did not come within the limits
  // HTTPS: the server key differs from pinnedKeySha256. Nothing carrying a secret was written, and
  // nothing of the reply is kept (httpStatus 0, responseBody empty). A caller tries no other way
  // to the same peer: whoever answers there is not the server it knew.
  KeyChanged,
};

// Why an exchange failed, in the few kinds a user can act on; the same kind on every OS.
enum class HttpFailure {
  None,              // completed, or nothing is known about the failure
  NameNotResolved,   // the host name did not resolve, or the host is no valid host
  CannotConnect,     // refused or unreachable
  ConnectionBroken,  // reset or closed too early, or a reply that is no HTTP
  SecureChannel,     // the TLS handshake or channel failed
  ReplyTooLarge,     // response headers over MaxResponseHeaderBytes
  TimedOut,          // a limit ran out
  Other,             // anything else: only the native code tells
};

// Where a native code comes from, so that a log line names its numbering.
enum class HttpCodeOrigin {
  None,     // no code: the failure was decided here (a deadline, a refused key)
  WinHttp,  // GetLastError of a WinHTTP call
  Winsock,  // the Winsock number that wine's WinHTTP reports instead of its own
  Curl,     // a CURLcode
};

// The operating system's own code for a failure, kept for the log.
struct HttpNativeCode {
  HttpCodeOrigin origin = HttpCodeOrigin::None;
  unsigned long value = 0;
};

struct HttpResult {
  HttpOutcome outcome = HttpOutcome::NotSent;
  HttpFailure failure = HttpFailure::None;  // None when completed
  HttpNativeCode nativeCode;                // origin None when completed
  uint32_t httpStatus = 0;                  // 0 when no response headers were read
  std::string responseBody;                 // after transfer decoding; partial when reading failed
  // HTTPS: the server key's SHA-256 (lower-case hex) seen in this exchange, when known.
  std::string serverKeySha256;

  bool completed() const { return outcome == HttpOutcome::Completed; }
  // The request had been handed over before the exchange failed.
  bool sentBeforeFailure() const {
    return outcome == HttpOutcome::LostAfterSend || outcome == HttpOutcome::TimedOutAfterSend;
  }
};

// Body cap: reading stops after the first chunk that takes the body past this many bytes. The
// JSON replies this program reads are a few kilobytes; this is far above them and keeps a hostile
// peer from filling memory.
constexpr size_t MaxResponseBytes = 262144;
// Reading takes at most this many bytes at a time, so the cap is passed by less than this.
constexpr size_t MaxReadChunkBytes = 65536;
// Response headers larger than this (all lines together) fail the exchange as ReplyTooLarge;
// WinHTTP's own default limit, kept on both transports.
constexpr size_t MaxResponseHeaderBytes = 65536;

HttpResult httpExchange(const HttpRequest& request);
// The whole exchange's limit in milliseconds (see above); negative limits count as 0.
int64_t exchangeLimitMs(const HttpRequest& request);
// The native code as a log reads it: "WinHTTP 12029", "Winsock 10054", "libcurl 7"; empty when
// there is none.
std::string nativeCodeText(const HttpNativeCode& code);

}  // namespace tavenor
