#include <string>

#include "terminal/format_text.h"
#include "base/text.h"
#include "driver/card_operations.h"
#include "terminal/terminal_client.h"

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
  // so that what remains of the payment is known and nothing is refunded twice.
  TerminalClient& client = terminalClient();
  const Desk here = desk();
  std::u16string failure;
  int64_t amount = 0;
  switch (recovery_.beforeRefund(client, here, ref, requested, amount, outputs, failure)) {
    case OperationRecovery::Decision::Refuse:
      return fail(failure);
    case OperationRecovery::Decision::Handed:
      outputs.referenceNumber.assign(reference);
      return true;
    case OperationRecovery::Decision::Go:
      break;
  }
  env_.log(u"Вызов возврата/отмены: сумма=" + utf8ToWide(std::to_string(amount)) + u", ссылочный номер=" +
           utf8ToWide(ref));

  // The reference itself names the payment, so a payment made before the journal existed (or on
  // another machine) can still be refunded when the platform gives the amount.
  LedgerEntry op;
  op.kind = OperationKind::Refund;
  op.amount = amount;
  op.method = method;
  op.tx = transactionId;
  op.reference = ref;
  OperationResult result;
  PaymentOutputs ignored;
  if (!recovery_.run(client, here, op, result, ignored, failure)) return fail(failure);
  if (!result.ok()) return fail(result.error);

  outputs.card.clear();
  outputs.operationId = utf8ToWide(result.processId);
  outputs.referenceNumber.assign(reference);
  outputs.referenceKey = ref;
  outputs.authorizationCode.clear();
  return true;
}

}  // namespace tavenor
