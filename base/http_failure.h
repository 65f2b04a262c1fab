// How a failed exchange is written into an HttpResult. Shared by the WinHTTP and the libcurl
// transport, so that both give the caller the same outcome for the same fault. Each OS file maps
// its own codes to an HttpError where they arise; internal to the transport: callers see only
// http.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/http.h"

namespace tavenor {

// A failure as the OS file has classified it, with the code it came from.
struct HttpError {
  HttpFailure failure = HttpFailure::Other;
  HttpNativeCode code;
};

// A failure of the exchange itself (connecting, sending, waiting for or reading the response):
// the outcome follows from whether the request had been handed over (sent) and whether the error
// is a time-out. Status and partial body stay.
void failExchange(HttpResult& result, bool sent, const HttpError& error);
// A failure while setting the exchange up (session, connection, request object, URL): NotSent.
void failSetup(HttpResult& result, const HttpError& error);
// The whole exchange overran exchangeLimitMs (the transport's own deadline, no native code): a
// time-out, before or after sending. Status and partial body stay.
void failDeadline(HttpResult& result, bool sent);
// The server's key differs from the pinned one: nothing of the reply is kept.
void failPinMismatch(HttpResult& result);

// Whether a pinned digest equals a seen one (hex, either case). An empty or malformed pin never
// equals anything.
bool sameKeyDigest(const std::string& pinned, const std::string& seen);

#ifdef _WIN32
// A WinHTTP error (GetLastError after a WinHTTP call, WinHTTP or wine's Winsock numbering).
HttpError winHttpError(unsigned long code);
#else
// A libcurl result (CURLcode) of a transfer that ran.
HttpError curlError(int curlResult);
#endif

}  // namespace tavenor
