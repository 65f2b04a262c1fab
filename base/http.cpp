// The transport's result rules, common to both operating systems.
#include <algorithm>
#include <string>

#include "base/http.h"
#include "base/http_failure.h"
#include "base/text.h"

namespace tavenor {

// The defaults give 5000 + max(15000, 15000) = 20000 ms; name resolution adds no share of its own.
// The sum is 64-bit, so two large 32-bit limits cannot overflow it.
int64_t exchangeLimitMs(const HttpRequest& request) {
  int64_t connect = std::max<int32_t>(request.connectTimeoutMs, 0);
  int64_t transfer = std::max({request.sendTimeoutMs, request.receiveTimeoutMs, int32_t{0}});
  return connect + transfer;
}

// None returns before the join because it has no prefix; a new origin needs its own case, or a
// null pointer would reach the join.
std::string nativeCodeText(const HttpNativeCode& code) {
  const char* origin = nullptr;
  switch (code.origin) {
    case HttpCodeOrigin::None:
      return {};
    case HttpCodeOrigin::WinHttp:
      origin = "WinHTTP ";
      break;
    case HttpCodeOrigin::Winsock:
      origin = "Winsock ";
      break;
    case HttpCodeOrigin::Curl:
      origin = "libcurl ";
      break;
  }
  return origin + std::to_string(code.value);
}

void failExchange(HttpResult& result, bool sent, const HttpError& error) {
  bool timedOut = error.failure == HttpFailure::TimedOut;
  if (timedOut)
    result.outcome = sent ? HttpOutcome::TimedOutAfterSend : HttpOutcome::TimedOutBeforeSend;
  else
    result.outcome = sent ? HttpOutcome::LostAfterSend : HttpOutcome::NotSent;
  result.failure = error.failure;
  result.nativeCode = error.code;
}

// Even a TimedOut error gives NotSent here, unlike in failExchange.
void failSetup(HttpResult& result, const HttpError& error) {
  result.outcome = HttpOutcome::NotSent;
  result.failure = error.failure;
  result.nativeCode = error.code;
}

void failDeadline(HttpResult& result, bool sent) { failExchange(result, sent, HttpError{HttpFailure::TimedOut, {}}); }

// serverKeySha256 is left as it is, so a caller can still see the differing key if it was
// recorded.
void failPinMismatch(HttpResult& result) {
  result.outcome = HttpOutcome::KeyChanged;
  result.failure = HttpFailure::SecureChannel;
  result.nativeCode = {};
  result.httpStatus = 0;
  result.responseBody.clear();
}

// Only the pin is tested for hex digits, since the other digest must match it anyway. Passing the
// pin as both arguments therefore checks its form alone.
bool sameKeyDigest(const std::string& pinned, const std::string& seen) {
  if (pinned.size() != 64 || seen.size() != 64) return false;
  for (size_t i = 0; i < pinned.size(); ++i) {
    const char p = lowerAscii(pinned[i]);
    const bool hex = (p >= '0' && p <= '9') || (p >= 'a' && p <= 'f');
    if (!hex || p != lowerAscii(seen[i])) return false;
  }
  return true;
}

}  // namespace tavenor
