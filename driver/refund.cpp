#include <string>

#include "base/log.h"
#include "base/text.h"
#include "driver/card_operations.h"

namespace tavenor {

// RefundByCard and CancelByCard alike: the terminal offers one way back, the refund request.
bool PosDriver::refundOrCancel(double value, std::u16string_view reference, PaymentOutputs& outputs) {
  clearError();
  const std::string ref = wideToUtf8(trimSpaces(reference));
  std::string method, transactionId;
  if (!parseReference(ref, method, transactionId)) {
    return fail(u"Не удалось определить исходную оплату по ссылочному номеру «" + utf8ToWide(ref) +
                u"». Отмена возможна только для оплат, проведённых этим драйвером.");
  }

  journal_.load();
  PaymentRecord* record = journal_.findByKey(ref);
  int64_t amount = 0;
  if (value > 0) {
    if (!checkAmount(value, amount)) return false;
  } else if (record) {
    amount = record->amount;
  } else {
    return fail(u"Не указана сумма возврата, а исходная оплата не найдена в памяти драйвера.");
  }
  DriverLog::write(u"Вызов возврата/отмены: сумма=" + utf8ToWide(std::to_string(amount)) +
                   u", ссылочный номер=" + utf8ToWide(ref));

  // The reference itself names the payment, so a payment made before the journal existed (or on
  // another machine) can still be refunded when the platform gives the amount.
  const OperationResult result = terminalClient().requestRefund(amount, method, transactionId);
  if (!result.ok) return fail(result.error);
  if (record) {
    record->reversed = true;
    journal_.save();
  }

  outputs.card.clear();
  outputs.operationId = utf8ToWide(result.processId);
  outputs.referenceNumber.assign(reference);
  outputs.authorizationCode.clear();
  return true;
}

}  // namespace tavenor
