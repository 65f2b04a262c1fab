// sendRequest: one request to the terminal over the remembered scheme (or HTTP, then HTTPS, while
// none is known), its reply read into the envelope, and one log line per attempt.
#include <cstdint>

#include "base/text.h"
#include "terminal/terminal_client.h"
#include "terminal/terminal_values.h"
#include "terminal/transport_texts.h"

namespace tavenor {
namespace {

// statusCode as a whole number that fits 32 bits, given as a number or as the text of one; -1
// (an unreadable reply) for anything else, so that 4294967296 or 0.5 can never read as 0.
int32_t readStatusCode(const JsonValue& value) {
  if (value.kind == JsonValue::Number) {
    const double number = value.number;
    if (!(number >= INT32_MIN && number <= INT32_MAX) || number != static_cast<double>(static_cast<int64_t>(number)))
      return -1;
    return static_cast<int32_t>(number);
  }
  if (value.kind != JsonValue::String) return -1;
  const std::string& text = value.text;
  size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (at == text.size() || text.size() - at > 10) return -1;
  int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return -1;
    magnitude = magnitude * 10 + (text[at] - '0');
  }
  const int64_t signed_ = text[0] == '-' ? -magnitude : magnitude;
  return signed_ >= INT32_MIN && signed_ <= INT32_MAX ? static_cast<int32_t>(signed_) : -1;
}

// Status requests are the polling loop's: it writes one line per poll itself, so a routine
// answer to one is not logged here as well.
bool isPollAnswer(const std::string& path, const TerminalReply& reply) {
  return path == "/v2/status" && reply.statusCode == 0;
}

std::u16string schemeOrigin(Scheme scheme, bool fixed) {
  if (scheme == Scheme::Unknown) return u"определяется по первому ответу";
  return std::u16string(schemeName(scheme)) + (fixed ? u" (задан в адресе)" : u" (по файлу сеанса)");
}

// The failure as the log keeps it: the cashier's text and, where there is one, the system's own
// code, which support needs to tell one "сетевая ошибка" or "соединение прервано" from another.
std::u16string loggedFailure(const HttpResult& result) {
  const std::string code = nativeCodeText(result.nativeCode);
  const std::u16string text = transportFailureText(result);
  return code.empty() ? text : text + u" [" + utf8ToWide(code) + u"]";
}

}  // namespace

HttpRequest TerminalClient::buildRequest(const std::string& target, bool secure, bool withAuth,
                                         int32_t receiveTimeoutMs) const {
  HttpRequest request;
  request.host = host_;
  request.port = static_cast<uint16_t>(port_);
  request.secure = secure;
  request.pathAndQuery = target;
  if (withAuth) {
    request.headerAccessToken = session_.access;
    request.headerTerminalId = session_.terminalId;
  }
  request.connectTimeoutMs = settings_.connectTimeoutSec * 1000;
  request.sendTimeoutMs = settings_.requestTimeoutSec * 1000;
  request.receiveTimeoutMs = receiveTimeoutMs;
  if (secure) request.pinnedKeySha256 = session_.pin;
  return request;
}

void TerminalClient::takeResponse(const HttpResult& result, bool secure, const std::string& path,
                                  TerminalReply& reply) {
  const Scheme scheme = secure ? Scheme::Https : Scheme::Http;
  bool changed = false;
  if (!schemeFixed_ && scheme != session_.scheme) {
    session_.scheme = scheme;
    changed = true;
  }
  // First contact over HTTPS: the terminal's self-signed certificate cannot be checked against
  // any authority, so its key is remembered and every later exchange must present the same one.
  if (secure && session_.pin.empty() && !result.serverKeySha256.empty()) {
    session_.pin = result.serverKeySha256;
    changed = true;
  }
  if (changed) saveSession();
  if (changed && !schemeFixed_) env_.log(secure ? u"Терминал отвечает по HTTPS" : u"Терминал отвечает по HTTP");

  reply.connected = true;
  reply.httpStatus = result.httpStatus;
  JsonValue body;
  if (parseJson(result.responseBody, body) && body.kind == JsonValue::Object) {
    reply.body = std::move(body);
    reply.statusCode = readStatusCode(reply.body.member("statusCode"));
    reply.errorText = limitText(reply.body.member("errorText").asText(""));
    reply.message = limitText(reply.body.member("data").member("message").asText(""));
  }
  if (isPollAnswer(path, reply)) return;
  const std::string& text = reply.errorText.empty() ? reply.message : reply.errorText;
  env_.log(formatText(u"<- %S %u statusCode=%d%s%S", path, reply.httpStatus, reply.statusCode,
                      text.empty() ? u"" : u" ", text));
}

bool TerminalClient::sendRequest(const std::string& path, const std::string& query, bool withAuth,
                                 int32_t receiveTimeoutMs, TerminalReply& reply) {
  reply = TerminalReply();
  const std::string target = query.empty() ? path : path + "?" + query;
  // A session paired over HTTPS holds the terminal's key: its tokens (in headers, or the refresh
  // token in a revoke's query) and any new registration go over TLS to that key or not at all.
  // Whoever answers plain HTTP at the address proves nothing, so an "http://" address is refused
  // rather than followed, and an undetermined scheme is not tried over HTTP first.
  const bool pinned = !session_.pin.empty();
  std::u16string failure;
  if (!endpointLogged_) {
    endpointLogged_ = true;
    env_.log(formatText(u"Терминал: адрес %s, порт %u, протокол %s", host_, port_,
                        schemeOrigin(session_.scheme, schemeFixed_)));
  }
  if (pinned && schemeFixed_ && session_.scheme == Scheme::Http) {
    reply.refusal = pinnedOverPlainHttpText(sessionFilePath());
    reply.transportError = u"не отправлено по HTTP: сеанс привязан к ключу HTTPS";
    env_.log(formatText(u"HTTP %S: не отправлено. ", path) + reply.refusal);
    return false;
  }
  for (const Scheme scheme : schemesToTry(session_)) {
    const bool secure = scheme == Scheme::Https;
    HttpResult result = env_.httpExchange(buildRequest(target, secure, withAuth, receiveTimeoutMs));
    if (result.outcome == HttpOutcome::KeyChanged) {
      // Someone else answers at the terminal's address, or the terminal was replaced: nothing it
      // said is believed, and trying plain HTTP instead would only hand it the request again.
      failure = transportFailureText(result);
      env_.log(formatText(u"HTTP%s %S: %s", secure ? u"S" : u"", path, failure));
      env_.log(
          u"Сертификат терминала не совпадает с сохранённым в файле сеанса " + sessionFilePath() +
          u". Если терминал действительно заменён, удалите этот файл: касса подключится к новому терминалу заново.");
      break;
    }
    if (result.completed()) {
      takeResponse(result, secure, path, reply);
      return true;
    }
    failure = transportFailureText(result);
    reply.timedOutAfterSend = result.outcome == HttpOutcome::TimedOutAfterSend;
    reply.sent = reply.sent || result.sentBeforeFailure();
    env_.log(formatText(u"HTTP%s %S: %s", secure ? u"S" : u"", path, loggedFailure(result)));
    // Delivered and unanswered: the terminal may be working on it, so it is not sent again.
    if (reply.timedOutAfterSend) break;
  }
  reply.transportError = failure.empty() ? std::u16string(u"нет ответа") : failure;
  return false;
}

}  // namespace tavenor
