// Following a started operation on the terminal until it ends: one status request per poll
// interval, a refresh of an "unknown" status at most every 10 s, one log line per poll, and
// a precise text for every way out.
#include "base/redaction.h"
#include "base/text.h"
#include "terminal/payment_method.h"
#include "terminal/terminal_client.h"
#include "terminal/terminal_values.h"

namespace tavenor {
namespace {

constexpr uint64_t ActualizeSpacingMs = 10000;

constexpr size_t MaxMethodBytes = 32;
constexpr size_t MaxCardTextBytes = 64;

// False when the transaction identifier is too long to be believed: the journal and the reference
// number the platform keeps are made of it.
bool fillSuccess(Env& env, const JsonValue& data, const std::string& processId, OperationResult& result) {
  const JsonValue& cheque = data.member("chequeInfo");
  result.method = limitText(toLowerAscii(cheque.member("method").asText("")), MaxMethodBytes);
  std::string tx = data.member("transactionId").asText("");
  if (tx.empty()) tx = cheque.member(transactionField(paymentMethodNamed(result.method))).asText("");
  if (tx.size() > MaxIdentifierBytes) {
    result.error = formatText(u"Терминал сообщил об успехе, но вернул номер транзакции длиной %u байт.", tx.size()) +
                   CheckTerminalAdvice;
    result.method.clear();
    result.outcome = Outcome::Unknown;
    env.log(result.error);
    return false;
  }
  result.transactionId = tx;
  // The platform shows and stores the card text: never more of the number than PCI DSS allows.
  result.cardMask = limitText(maskCardText(cheque.member("cardMask").asText("")), MaxCardTextBytes);
  result.authorizationCode = limitText(cheque.member("authorizationCode").asText(""), MaxCardTextBytes);
  if (result.method.empty())
    result.method = methodName(result.cardMask.empty() ? PaymentMethod::Qr : PaymentMethod::Card);
  result.outcome = Outcome::Succeeded;
  env.log(formatText(u"Операция %S завершена: способ=%S", processId, result.method));
  return true;
}

}  // namespace

std::u16string declineText(const std::string& subStatus, const std::string& message) {
  if (subStatus == "ProcessCancelled") return u"Операция отменена на терминале.";
  if (!message.empty()) return u"Терминал отклонил операцию: " + utf8ToWide(message);
  return u"Терминал отклонил операцию (" + utf8ToWide(subStatus) + u").";
}

bool TerminalClient::askStatus(const std::string& query, std::optional<uint64_t>* lastRefresh, TerminalReply& reply,
                               std::u16string& failureMessage) {
  if (!sendAuthorized("/v2/status", query, requestTimeoutMs(), reply, failureMessage)) return false;
  if (reply.statusCode != 0 || reply.body.member("data").member("status").asText("") != "unknown") return true;
  if (lastRefresh) {
    const uint64_t now = env_.tickMs();
    if (*lastRefresh && now - **lastRefresh < ActualizeSpacingMs) return true;
    *lastRefresh = now;  // set before the request: a failed refresh also waits its turn
  }
  // A refresh that fails leaves the status reply standing.
  TerminalReply fresh;
  std::u16string ignored;
  if (sendAuthorized("/v2/actualize", query, requestTimeoutMs(), fresh, ignored) && fresh.statusCode == 0)
    reply = std::move(fresh);
  return true;
}

void TerminalClient::judgeStatus(const JsonValue& data, const std::string& processId, OperationResult& result) const {
  const std::string status = data.member("status").asText("");
  if (status == "success") {
    fillSuccess(env_, data, processId, result);
  } else if (status == "fail") {
    result.outcome = Outcome::Failed;
    result.error =
        declineText(limitText(data.member("subStatus").asText("")), limitText(data.member("message").asText("")));
    env_.log(result.error);
  } else {
    result.outcome = Outcome::Running;
  }
}

OperationResult TerminalClient::checkOperation(const std::string& processId) {
  OperationResult result;
  result.processId = processId;
  result.outcome = Outcome::Unknown;
  TerminalReply reply;
  if (!askStatus("processId=" + percentEncode(processId), nullptr, reply, result.error)) return result;
  if (reply.statusCode != 0) {
    // An error code is no outcome: the operation may have gone through all the same.
    result.error = terminalErrorText(reply);
    return result;
  }
  judgeStatus(reply.body.member("data"), processId, result);
  return result;
}

OperationResult TerminalClient::pollOperation(const std::string& processId) {
  OperationResult result;
  result.processId = processId;
  const std::string query = "processId=" + percentEncode(processId);
  const uint64_t timeoutMs = static_cast<uint64_t>(settings_.operationTimeoutSec) * 1000;
  const uint32_t intervalMs = settings_.pollIntervalMs > 0 ? static_cast<uint32_t>(settings_.pollIntervalMs) : 0;
  const uint64_t start = env_.tickMs();
  std::optional<uint64_t> lastActualize;
  int32_t failures = 0;
  for (;;) {
    env_.sleepMs(intervalMs);
    if (env_.tickMs() - start > timeoutMs) {
      result.error = formatText(u"Терминал не завершил операцию за %d с (операция %S).", settings_.operationTimeoutSec,
                                processId) +
                     CheckTerminalAdvice;
      result.outcome = Outcome::Unknown;
      env_.log(result.error);
      return result;
    }
    TerminalReply reply;
    std::u16string failureMessage;
    if (!askStatus(query, &lastActualize, reply, failureMessage)) {
      if (++failures >= settings_.lostLinkLimit) {
        result.error = u"Потеряна связь с терминалом во время операции. " + failureMessage + CheckTerminalAdvice;
        result.outcome = Outcome::Unknown;
        env_.log(result.error);
        return result;
      }
      continue;
    }
    if (reply.statusCode != 0) {
      // The operation goes on at the terminal whatever this reply was.
      result.error = terminalErrorText(reply) + CheckTerminalAdvice;
      result.outcome = Outcome::Unknown;
      env_.log(result.error);
      return result;
    }
    const JsonValue& data = reply.body.member("data");
    judgeStatus(data, processId, result);
    if (result.outcome != Outcome::Running) return result;
    // One line per poll: support reads the whole course of the operation from the log.
    const uint64_t now = env_.tickMs();
    env_.log(formatText(u"Опрос идёт, %llu с: %S", (now - start) / 1000,
                        limitText(data.member("status").asText("") + "/" + data.member("subStatus").asText(""))));
    failures = 0;
  }
}

}  // namespace tavenor
