// How a failed exchange is written into an HttpResult. Shared by the WinHTTP and the libcurl
// transport, so that both give the terminal client the same texts and the same timedOut/sent
// meaning. Internal to the transport: the client sees only http.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal/http.h"

namespace tavenor {

// Failure codes in WinHTTP numbering; the libcurl transport maps its results onto them.
constexpr unsigned long TimeoutCode = 12002;
constexpr unsigned long NameNotResolvedCode = 12007;
constexpr unsigned long CannotConnectCode = 12029;
constexpr unsigned long ConnectionErrorCode = 12030;
constexpr unsigned long SecureFailureCode = 12175;
// Wine's WinHTTP reports socket errors in Winsock numbering instead.
constexpr unsigned long WinsockTimeoutCode = 10060;
constexpr unsigned long WinsockResetCode = 10054;

bool isTimeoutCode(unsigned long code);

// A failure of the exchange itself (connecting, sending, waiting for or reading the response):
// sets timedOut from the code and the failure text; a time-out before the request was handed
// over (result.sent false) reads as "no connection". Status and partial body stay.
void failExchange(HttpResult& result, unsigned long code);
// A failure while setting the exchange up (session, connection or request object): the text only.
void failSetup(HttpResult& result, unsigned long code);
// The server's key differs from the pinned one: nothing of the reply is kept, and the result
// reads as a time-out after sending so that the caller tries no other scheme.
void failPinMismatch(HttpResult& result);

// Lower-case hex of bytes (key digests).
std::string lowerHex(const unsigned char* bytes, size_t size);
// Whether a pinned digest equals a seen one (hex, either case). An empty or malformed pin never
// equals anything.
bool sameKeyDigest(const std::string& pinned, const std::string& seen);

#ifndef _WIN32
// The transport code in WinHTTP numbering for a libcurl result (CURLcode); codes outside the
// named categories are returned unchanged and so appear in "сетевая ошибка %lu".
unsigned long transportCodeOfCurlResult(int curlResult);
#endif

}  // namespace tavenor
