#include "base/clock.h"
#include "terminal/format_text.h"
#include "base/text.h"
#include "driver/card_operations.h"
#include "terminal/terminal_client.h"

namespace tavenor {

// Only the newest payment, and only while it is fresh: anything else needs the payment's
// reference number and goes through an ordinary refund, as the refusals tell the cashier.
std::u16string_view emergencyRefusal(const PaymentRecord* last, int64_t now) {
  if (!last) return u"Нет оплат, которые можно отменить аварийно.";
  if (last->reversed) return u"Последняя оплата уже отменена, отменять нечего.";
  if (now - last->time > EmergencyWindowSec) {
    return u"Последняя оплата проведена более 15 минут назад: аварийная отмена не выполняется. "
           u"Оформите возврат обычным способом.";
  }
  return {};
}

bool PosDriver::emergencyCancel() {
  clearError();
  TerminalClient& client = terminalClient();
  const Desk here = desk();
  std::u16string failure;
  PaymentRecord* last = nullptr;
  if (!recovery_.emergencyTarget(client, here, last, failure)) return fail(failure);
  const std::u16string_view refusal = emergencyRefusal(last, env_.nowSeconds());
  if (!refusal.empty()) return fail(refusal);

  env_.log(u"Аварийная отмена: возврат оплаты " + utf8ToWide(last->key));
  // The platform's amounts are checked as they arrive; this one comes from the journal file.
  if (last->amount <= 0) return fail(u"Сумма возврата должна быть больше нуля.");
  LedgerEntry op;
  op.kind = OperationKind::Refund;
  op.amount = last->amount;
  op.method = last->method;
  op.tx = last->tx;
  op.reference = last->key;
  OperationResult result;
  PaymentOutputs ignored;
  if (!recovery_.run(client, here, op, result, ignored, failure)) return fail(failure);
  if (!result.ok()) return fail(result.error);
  return true;
}

}  // namespace tavenor
