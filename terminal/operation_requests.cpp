// /v2/payment and /v2/refund: start a card operation, then follow it to its end.
#include "base/log.h"
#include "base/text.h"
#include "terminal/terminal_client.h"

namespace tavenor {
namespace {

OperationResult failed(std::u16string error, int64_t amount) {
  OperationResult result;
  result.error = std::move(error);
  result.amount = amount;
  return result;
}

bool isRefundMethod(const std::string& method) {
  return method == "qr" || method == "card" || method == "alaqan";
}

}  // namespace

// Sends the starting request; on success processId is set and the returned result is unused.
OperationResult TerminalClient::startOperation(const char* path, const std::string& query, int64_t amount,
                                               std::string& processId) {
  TerminalReply reply;
  std::u16string failureMessage;
  if (!sendAuthorized(path, query, requestTimeoutMs(), reply, failureMessage))
    return failed(failureMessage, amount);
  if (reply.statusCode != 0) return failed(terminalErrorText(reply), amount);
  processId = reply.body.member("data").member("processId").asText("");
  if (processId.empty()) return failed(u"Терминал не вернул номер операции.", amount);
  return OperationResult();
}

OperationResult TerminalClient::requestPayment(int64_t amount) {
  if (amount <= 0) return failed(u"Сумма операции должна быть больше нуля.", amount);
  std::string processId;
  OperationResult start =
      startOperation("/v2/payment", "amount=" + std::to_string(amount) + "&owncheque=false", amount, processId);
  if (processId.empty()) return start;
  DriverLog::write(formatText(u"Оплата %lld ₸ начата, операция %S", amount, processId));
  return pollOperation(processId, amount);
}

OperationResult TerminalClient::requestRefund(int64_t amount, const std::string& method,
                                              const std::string& transactionId) {
  if (amount <= 0) return failed(u"Сумма возврата должна быть больше нуля.", amount);
  if (!isRefundMethod(method))
    return failed(u"По ссылочному номеру не удалось определить способ оплаты (QR, карта или Alaqan).", amount);
  if (transactionId.empty()) return failed(u"Нет номера транзакции для возврата.", amount);
  std::string query = "amount=" + std::to_string(amount) + "&method=" + method +
                      "&transactionId=" + percentEncode(transactionId) + "&owncheque=false";
  std::string processId;
  OperationResult start = startOperation("/v2/refund", query, amount, processId);
  if (processId.empty()) return start;
  DriverLog::write(formatText(u"Возврат %lld ₸ начат, операция %S", amount, processId));
  OperationResult result = pollOperation(processId, amount);
  if (result.ok && result.transactionId.empty()) result.transactionId = transactionId;
  return result;
}

}  // namespace tavenor
