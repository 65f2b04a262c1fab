// /v2/payment and /v2/refund: start a card operation; following it is polling.cpp's.
#include "base/text.h"
#include "terminal/payment_method.h"
#include "terminal/terminal_client.h"
#include "terminal/terminal_values.h"

namespace tavenor {
namespace {

OperationStart notStarted(std::u16string error) {
  OperationStart start;
  start.failure.error = std::move(error);
  return start;
}

}  // namespace

// Sends the starting request. An answer that refuses the operation in so many words (a status
// code of the terminal's) is a certain failure; a request that went out and came back with
// nothing readable may have started the operation, and says so.
OperationStart TerminalClient::startOperation(const char* path, const std::string& query) {
  TerminalReply reply;
  std::u16string failureMessage;
  OperationStart start;
  if (!sendAuthorized(path, query, requestTimeoutMs(), reply, failureMessage)) {
    start = notStarted(failureMessage);
    if (!reply.connected && reply.sent) start.failure.outcome = Outcome::Unknown;
  } else if (reply.statusCode != 0) {
    start = notStarted(terminalErrorText(reply));
    if (reply.statusCode < 0) start.failure.outcome = Outcome::Unknown;
  } else {
    start.processId = reply.body.member("data").member("processId").asText("");
    if (!start.processId.empty() && start.processId.size() <= MaxIdentifierBytes) return start;
    start = notStarted(start.processId.empty()
                           ? std::u16string(u"Терминал не вернул номер операции.")
                           : formatText(u"Терминал вернул номер операции длиной %u байт.", start.processId.size()));
    start.failure.outcome = Outcome::Unknown;
  }
  if (start.failure.outcome == Outcome::Unknown) {
    start.failure.error += CheckTerminalAdvice;
    env_.log(start.failure.error);
  }
  return start;
}

// The amount is the driver's to check (whole tenge, positive) before anything is written down or
// sent; the terminal is sent what it is given.
OperationStart TerminalClient::startPayment(int64_t amount) {
  OperationStart start = startOperation("/v2/payment", "amount=" + std::to_string(amount) + "&owncheque=false");
  if (!start.processId.empty()) env_.log(formatText(u"Оплата %lld ₸ начата, операция %S", amount, start.processId));
  return start;
}

OperationStart TerminalClient::startRefund(int64_t amount, const std::string& method,
                                           const std::string& transactionId) {
  if (paymentMethodNamed(method) == PaymentMethod::Other)
    return notStarted(u"По ссылочному номеру не удалось определить способ оплаты (QR, карта или Alaqan).");
  if (transactionId.empty()) return notStarted(u"Нет номера транзакции для возврата.");
  std::string query = "amount=" + std::to_string(amount) + "&method=" + method +
                      "&transactionId=" + percentEncode(transactionId) + "&owncheque=false";
  OperationStart start = startOperation("/v2/refund", query);
  if (!start.processId.empty()) env_.log(formatText(u"Возврат %lld ₸ начат, операция %S", amount, start.processId));
  return start;
}

}  // namespace tavenor
