#include <string>

#include "terminal/format_text.h"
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
  int64_t requested = 0;
  if (value > 0 && !checkAmount(value, requested)) return false;

  // An earlier refund of this payment whose answer was lost may have gone through: asked first,
  // so that what remains of the payment is known.
  resolvePending();
  PaymentRecord* record = journal_.findByKey(ref);
  int64_t amount = requested;
  if (record) {
    LedgerState ledger = OperationLedger::read(env_);
    const RecordNote* note = ledger.findNote(record->key, record->tx, record->time);
    const int64_t refunded = note ? note->refunded : 0;
    const int64_t remaining = record->amount - refunded;
    if (value > 0 && requested > remaining) {
      return fail(
          formatText(u"Сумма возврата %lld ₸ больше остатка оплаты: оплачено %lld ₸, уже возвращено %lld ₸, "
                     u"можно вернуть не больше %lld ₸.",
                     requested, record->amount, refunded, remaining > 0 ? remaining : 0));
    }
    if (!(value > 0)) {
      if (remaining <= 0)
        return fail(u"Оплата по ссылочному номеру «" + utf8ToWide(ref) + u"» уже возвращена полностью.");
      amount = remaining;
    }
  } else if (!(value > 0)) {
    return fail(u"Не указана сумма возврата, а исходная оплата не найдена в памяти драйвера.");
  }
  env_.log(u"Вызов возврата/отмены: сумма=" + utf8ToWide(std::to_string(amount)) + u", ссылочный номер=" +
           utf8ToWide(ref));

  // The reference itself names the payment, so a payment made before the journal existed (or on
  // another machine) can still be refunded when the platform gives the amount.
  PendingOperation op;
  op.kind = OperationKind::Refund;
  op.amount = amount;
  op.method = method;
  op.tx = transactionId;
  op.reference = ref;
  OperationResult result;
  if (!runOperation(op, result)) return false;
  if (!result.ok) return fail(result.error);
  journalRefund(op, record && record->tx == transactionId ? record : nullptr);

  outputs.card.clear();
  outputs.operationId = utf8ToWide(result.processId);
  outputs.referenceNumber.assign(reference);
  outputs.referenceKey = ref;
  outputs.authorizationCode.clear();
  return true;
}

}  // namespace tavenor
