// One HTTP exchange with the terminal: a GET without a body, synchronous, with its own
// connection (nothing is kept between exchanges). Never throws for network reasons; writes no
// log line. One implementation per OS: WinHTTP on Windows, libcurl on Linux.
//
// Limits. Each step waits at most its own limit (name resolution 5 s, connecting with TCP and TLS
// connectTimeoutMs, sending sendTimeoutMs, each single wait for response data receiveTimeoutMs),
// and the whole exchange, from the call to its return, takes at most exchangeLimitMs(request):
// connectTimeoutMs + the larger of sendTimeoutMs and receiveTimeoutMs, whatever the peer sends or
// drips (a byte a second, endless headers, a stream of 1xx replies). Overrunning it is a time-out
// (timedOut true; "таймаут ответа" once the request was on its way, otherwise "нет соединения с
// терминалом (таймаут)"). The limit is met to within tens of milliseconds on both transports.
//
// Pinned HTTPS (secure with a pinnedKeySha256): nothing that carries a secret (the access token
// header, a refresh token in the query) is written to a connection before the server key of that
// connection has been found equal to the pin. libcurl checks the key during the handshake; over
// WinHTTP a token-less "GET /" first verifies the connection, and the request follows on it.
#pragma once

#include <cstdint>
#include <string>

namespace tavenor {

struct HttpRequest {
  std::u16string host;         // IP address or host name, without scheme or port
  uint16_t port = 8080;
  bool secure = false;         // HTTPS when true
  std::string pathAndQuery;    // absolute path with the percent-encoded query appended
  std::string headerAccessToken;  // sent as "accesstoken: " when not empty
  std::string headerTerminalId;   // sent as "terminalId: " when not empty
  int32_t connectTimeoutMs = 5000;
  int32_t sendTimeoutMs = 15000;
  int32_t receiveTimeoutMs = 15000;  // each single wait for response headers or body data
  // HTTPS only: lower-case hex SHA-256 of the server's public key (SubjectPublicKeyInfo) that
  // this terminal presented before. Empty: any certificate is accepted (first contact).
  std::string pinnedKeySha256;
};

struct HttpResult {
  bool completed = false;      // a response was received and its body read to the end or the cap
  uint32_t httpStatus = 0;     // 0 when no response headers were read
  std::string responseBody;    // after transfer decoding; partial when reading failed
  std::u16string failureText;  // empty when completed
  bool timedOut = false;
  bool sent = false;           // the request had been handed over before the failure
  // HTTPS: the server key's SHA-256 (lower-case hex) seen in this exchange, when known.
  std::string serverKeySha256;
  // The server key differed from pinnedKeySha256: nothing of the reply is kept. completed is
  // false, httpStatus 0, responseBody empty, failureText "сертификат терминала не совпадает с
  // сохранённым", and timedOut and sent are both true, although the request itself was not
  // written (libcurl refuses the key during the handshake, WinHTTP after its token-less probe):
  // a caller treats the exchange as a reply that did not come after sending and tries no other
  // scheme.
  bool pinMismatch = false;
};

// Body cap: reading stops after the first chunk that takes the body past this many bytes. A
// terminal's JSON reply is a few kilobytes; this is far above it and keeps a hostile peer from
// filling memory.
constexpr size_t MaxResponseBytes = 262144;
// Reading takes at most this many bytes at a time, so the cap is passed by less than this.
constexpr size_t MaxReadChunkBytes = 65536;
// Response headers larger than this (all lines together) fail the exchange as a reply too large
// ("ответ терминала слишком велик"); WinHTTP's own default limit, kept on both transports.
constexpr size_t MaxResponseHeaderBytes = 65536;

HttpResult httpExchange(const HttpRequest& request);
// The whole exchange's limit in milliseconds (see above); negative limits count as 0.
int64_t exchangeLimitMs(const HttpRequest& request);
// Russian failure text of a transport error code (WinHTTP numbering).
std::u16string transportErrorText(unsigned long code);

}  // namespace tavenor
