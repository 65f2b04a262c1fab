// The transport's failure texts and result rules, common to both operating systems.
#include <algorithm>
#include <string>

#include "terminal/http.h"
#include "terminal/http_failure.h"

namespace tavenor {

// Codes that mean the same to the cashier share one text. A code without a case, such as
// CancelledCode, is shown by number: "сетевая ошибка 12017".
std::u16string transportErrorText(unsigned long code) {
  switch (code) {
    case TimeoutCode:
    case WinsockTimeoutCode:
      return u"таймаут ответа";
    case NameNotResolvedCode:
      return u"адрес терминала не найден";
    case CannotConnectCode:
    case WinsockRefusedCode:
      return u"нет соединения с терминалом";
    case ConnectionErrorCode:
    case InvalidServerResponseCode:
    case WinsockAbortedCode:
    case WinsockResetCode:
      return u"соединение прервано";
    case SecureChannelErrorCode:
    case SecureFailureCode:
    case SecureInvalidCertificateCode:
    case ClientCertificateNeededCode:
    case InvalidAuthorityCode:
      return u"ошибка защищённого соединения";
    case HeaderCountExceededCode:
    case HeaderSizeOverflowCode:
    case ChunkHeaderSizeOverflowCode:
    case DrainOverflowCode:
      return u"ответ терминала слишком велик";
    default:
      break;
  }
  std::u16string text = u"сетевая ошибка ";
  // Decimal digits are ASCII, so each char widens to the same UTF-16 unit.
  for (char digit : std::to_string(code)) text += static_cast<char16_t>(digit);
  return text;
}

// Summed in 64 bits because two large int32_t limits could overflow. The defaults give 5000 +
// 15000 = 20000 ms; a connect limit of -1 adds 0.
int64_t exchangeLimitMs(const HttpRequest& request) {
  int64_t connect = std::max<int32_t>(request.connectTimeoutMs, 0);
  int64_t transfer = std::max({request.sendTimeoutMs, request.receiveTimeoutMs, int32_t{0}});
  return connect + transfer;
}

bool isTimeoutCode(unsigned long code) {
  return code == TimeoutCode || code == WinsockTimeoutCode;
}

// result.sent must be up to date before the call, since it chooses between the two time-out texts.
// timedOut is set first because the text depends on it.
void failExchange(HttpResult& result, unsigned long code) {
  result.completed = false;
  result.timedOut = isTimeoutCode(code);
  result.failureText = result.timedOut && !result.sent
                           ? u"нет соединения с терминалом (таймаут)"
                           : transportErrorText(code);
}

// Leaves timedOut and sent as they were, even for a time-out code.
void failSetup(HttpResult& result, unsigned long code) {
  result.completed = false;
  result.failureText = transportErrorText(code);
}

void failDeadline(HttpResult& result) { failExchange(result, TimeoutCode); }

// Fields are set directly because failExchange would keep status and body and choose a time-out
// text. serverKeySha256 is left alone, so a key recorded earlier can still be read.
void failPinMismatch(HttpResult& result) {
  result.completed = false;
  result.httpStatus = 0;
  result.responseBody.clear();
  result.failureText = u"сертификат терминала не совпадает с сохранённым";
  result.timedOut = true;
  result.sent = true;
  result.pinMismatch = true;
}

// The high half of each byte comes first: 0x2F gives "2f".
std::string lowerHex(const unsigned char* bytes, size_t size) {
  static const char Digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += Digits[bytes[i] >> 4];
    hex += Digits[bytes[i] & 0x0F];
  }
  return hex;
}

bool sameKeyDigest(const std::string& pinned, const std::string& seen) {
  // A SHA-256 digest has 32 bytes, hence 64 hex digits; this also turns away an empty pin.
  if (pinned.size() != 64 || seen.size() != 64) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < pinned.size(); ++i) {
    char p = lower(pinned[i]);
    bool hex = (p >= '0' && p <= '9') || (p >= 'a' && p <= 'f');
    // Checking the pinned character alone is enough, since the seen one must equal it. Without the
    // check, two equal strings of 64 non-hex characters would match.
    if (!hex || p != lower(seen[i])) return false;
  }
  return true;
}

}  // namespace tavenor
