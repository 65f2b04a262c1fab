// Following a started operation on the terminal until it ends: one status request per poll
// interval, a refresh of an "unknown" status at most every 10 s, one log line per poll, and
// a precise text for every way out.
#include "base/log.h"
#include "base/text.h"
#include "terminal/terminal_client.h"

namespace tavenor {
namespace {

constexpr uint64_t ActualizeSpacingMs = 10000;

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void fillSuccess(const JsonValue& data, const std::string& processId, OperationResult& result) {
  const JsonValue& cheque = data.member("chequeInfo");
  result.method = lowerAscii(cheque.member("method").asText(""));
  std::string tx = data.member("transactionId").asText("");
  if (tx.empty()) tx = cheque.member(result.method == "card" ? "rrn" : "orderNumber").asText("");
  result.transactionId = tx;
  result.cardMask = cheque.member("cardMask").asText("");
  result.authorizationCode = cheque.member("authorizationCode").asText("");
  if (result.method.empty()) result.method = result.cardMask.empty() ? "qr" : "card";
  result.ok = true;
  DriverLog::write(formatText(u"Операция %S завершена: способ=%S", processId, result.method));
}

}  // namespace

std::u16string declineText(const std::string& subStatus, const std::string& message) {
  if (subStatus == "ProcessCancelled") return u"Операция отменена на терминале.";
  if (!message.empty()) return u"Терминал отклонил операцию: " + utf8ToWide(message);
  return u"Терминал отклонил операцию (" + utf8ToWide(subStatus) + u").";
}

OperationResult TerminalClient::pollOperation(const std::string& processId, int64_t amount) {
  OperationResult result;
  result.processId = processId;
  result.amount = amount;
  const std::string query = "processId=" + percentEncode(processId);
  const uint64_t timeoutMs = static_cast<uint64_t>(settings_.operationTimeoutSec) * 1000;
  const uint32_t intervalMs = settings_.pollIntervalMs > 0 ? static_cast<uint32_t>(settings_.pollIntervalMs) : 0;
  const uint64_t start = clock_.tick();
  bool actualized = false;
  uint64_t lastActualize = 0;
  int32_t failures = 0;
  for (;;) {
    clock_.sleep(intervalMs);
    if (clock_.tick() - start > timeoutMs) {
      result.error = formatText(
          u"Терминал не завершил операцию за %d с. Проверьте терминал: если оплата прошла, оформите её вручную (операция %S).",
          settings_.operationTimeoutSec, processId);
      DriverLog::write(result.error);
      return result;
    }
    TerminalReply reply;
    std::u16string failureMessage;
    if (!sendAuthorized("/v2/status", query, requestTimeoutMs(), reply, failureMessage)) {
      if (++failures >= settings_.lostLinkLimit) {
        result.error = u"Потеряна связь с терминалом во время операции. " + failureMessage +
                       u" Проверьте терминал: если оплата прошла, оформите её вручную.";
        return result;
      }
      continue;
    }
    if (reply.statusCode != 0) {
      result.error = terminalErrorText(reply);
      return result;
    }
    std::string status = reply.body.member("data").member("status").asText("");
    uint64_t now = clock_.tick();
    if (status == "unknown" && (!actualized || now - lastActualize >= ActualizeSpacingMs)) {
      actualized = true;
      lastActualize = now;  // a failed refresh also waits its turn
      TerminalReply fresh;
      std::u16string ignored;
      if (sendAuthorized("/v2/actualize", query, requestTimeoutMs(), fresh, ignored) && fresh.statusCode == 0) {
        reply = std::move(fresh);
        status = reply.body.member("data").member("status").asText("");
      }
    }
    const JsonValue& data = reply.body.member("data");
    std::string subStatus = data.member("subStatus").asText("");
    if (status == "success") {
      fillSuccess(data, processId, result);
      return result;
    }
    if (status == "fail") {
      result.error = declineText(subStatus, data.member("message").asText(""));
      DriverLog::write(result.error);
      return result;
    }
    now = clock_.tick();
    DriverLog::write(formatText(u"Опрос идёт, %llu с: %S/%S", (now - start) / 1000, status, subStatus));
    failures = 0;
  }
}

}  // namespace tavenor
