#include "base/clock.h"
#include "base/log.h"
#include "base/text.h"
#include "driver/card_operations.h"

namespace tavenor {

// Only the newest payment, and only while it is fresh: anything else needs the payment's
// reference number and goes through an ordinary refund, as the refusals tell the cashier.
std::u16string_view emergencyRefusal(const PaymentJournal& journal, int64_t now) {
  if (journal.records.empty()) return u"Нет оплат, которые можно отменить аварийно.";
  const PaymentRecord& last = journal.records.back();
  if (last.reversed) return u"Последняя оплата уже отменена, отменять нечего.";
  if (now - last.time > EmergencyWindowSec) {
    return u"Последняя оплата проведена более 15 минут назад: аварийная отмена не выполняется. "
           u"Оформите возврат обычным способом.";
  }
  return {};
}

bool PosDriver::emergencyCancel() {
  clearError();
  journal_.load();
  const std::u16string_view refusal = emergencyRefusal(journal_, nowSeconds());
  if (!refusal.empty()) return fail(refusal);

  PaymentRecord& last = journal_.records.back();
  DriverLog::write(u"Аварийная отмена: возврат оплаты " + utf8ToWide(last.key));
  const OperationResult result = terminalClient().requestRefund(last.amount, last.method, last.tx);
  if (!result.ok) return fail(result.error);
  last.reversed = true;
  journal_.save();
  return true;
}

}  // namespace tavenor
