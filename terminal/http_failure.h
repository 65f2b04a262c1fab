// How a failed exchange is written into an HttpResult. Shared by the WinHTTP and the libcurl
// transport, so that both give the terminal client the same texts and the same timedOut/sent
// meaning. Internal to the transport: the client sees only http.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal/http.h"

namespace tavenor {

// Failure codes in WinHTTP numbering; the libcurl transport maps its results onto them. Each
// fault the cashier can meet has one category and so one text on every build:
//
//   category              WinHTTP (and wine's Winsock) codes         text
//   time-out              12002, 10060                               "таймаут ответа"
//   name not resolved     12007                                      "адрес терминала не найден"
//   cannot connect        12029, 10061                               "нет соединения с терминалом"
//   connection broken     12030, 12152 (closed without an answer),   "соединение прервано"
//                         10053, 10054
//   secure channel        12157, 12175, 12169, 12044, 12045          "ошибка защищённого соединения"
//   reply too large       12181, 12182, 12183, 12184                 "ответ терминала слишком велик"
//   anything else                                                    "сетевая ошибка %lu"
constexpr unsigned long TimeoutCode = 12002;
constexpr unsigned long NameNotResolvedCode = 12007;
constexpr unsigned long CancelledCode = 12017;
constexpr unsigned long CannotConnectCode = 12029;
constexpr unsigned long ConnectionErrorCode = 12030;
constexpr unsigned long ClientCertificateNeededCode = 12044;
constexpr unsigned long InvalidAuthorityCode = 12045;
constexpr unsigned long InvalidServerResponseCode = 12152;
constexpr unsigned long SecureChannelErrorCode = 12157;
constexpr unsigned long SecureInvalidCertificateCode = 12169;
constexpr unsigned long SecureFailureCode = 12175;
constexpr unsigned long HeaderCountExceededCode = 12181;
constexpr unsigned long HeaderSizeOverflowCode = 12182;
constexpr unsigned long ChunkHeaderSizeOverflowCode = 12183;
constexpr unsigned long DrainOverflowCode = 12184;
// Wine's WinHTTP reports socket errors in Winsock numbering instead.
constexpr unsigned long WinsockAbortedCode = 10053;
constexpr unsigned long WinsockResetCode = 10054;
constexpr unsigned long WinsockTimeoutCode = 10060;
constexpr unsigned long WinsockRefusedCode = 10061;

bool isTimeoutCode(unsigned long code);

// A failure of the exchange itself (connecting, sending, waiting for or reading the response):
// sets timedOut from the code and the failure text; a time-out before the request was handed
// over (result.sent false) reads as "no connection". Status and partial body stay.
void failExchange(HttpResult& result, unsigned long code);
// A failure while setting the exchange up (session, connection or request object): the text only.
void failSetup(HttpResult& result, unsigned long code);
// The whole exchange overran exchangeLimitMs: a time-out, before or after sending as result.sent
// says. Status and partial body stay.
void failDeadline(HttpResult& result);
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
// categories above are returned unchanged and so appear in "сетевая ошибка %lu".
unsigned long transportCodeOfCurlResult(int curlResult);
#endif

}  // namespace tavenor
