// One HTTP exchange with the terminal: a GET without a body, synchronous, with its own
// connection (nothing is kept between exchanges). Never throws for network reasons; writes no
// log line. One implementation per OS: WinHTTP on Windows, libcurl on Linux.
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
  // сохранённым", and timedOut and sent are both true, also where the key was refused before
  // the request left (libcurl refuses it during the handshake; WinHTTP can only cancel a request
  // that may already be on its way): a caller treats the exchange as a reply that did not come
  // after sending and tries no other scheme.
  bool pinMismatch = false;
};

// Body cap: reading stops after the first chunk that takes the body past this many bytes.
constexpr size_t MaxResponseBytes = 4194304;

HttpResult httpExchange(const HttpRequest& request);
// Russian failure text of a transport error code (WinHTTP numbering).
std::u16string transportErrorText(unsigned long code);

}  // namespace tavenor
