#include "base/clock.h"
#include "terminal/format_text.h"
#include "base/text.h"
#include "driver/card_operations.h"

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

// The newest payment made through this terminal under this cash name: by the order the payments
// were made in (the notes' sequence), a record without a note (journalled before notes were kept)
// counting as older than any with one and as made here.
PaymentRecord* newestPaymentOf(PaymentJournal& journal, LedgerState& ledger, const Desk& desk, int64_t& seq) {
  PaymentRecord* newest = nullptr;
  seq = -1;
  for (PaymentRecord& record : journal.records) {
    const RecordNote* note = ledger.findNote(record.key, record.tx, record.time);
    if (note && !(note->desk == desk)) continue;
    const int64_t order = note ? note->seq : 0;
    if (order >= seq) {
      newest = &record;
      seq = order;
    }
  }
  return newest;
}

bool PosDriver::emergencyCancel() {
  clearError();
  journal_.load();
  const std::vector<OpenOperation> open = resolvePending();
  LedgerState ledger = OperationLedger::read(env_);
  int64_t lastSeq = -1;
  PaymentRecord* last = newestPaymentOf(journal_, ledger, desk(), lastSeq);
  const int64_t now = env_.nowSeconds();
  // An attempt after that payment whose outcome is still unknown may be the customer's real last
  // payment: reversing the one before it would refund the wrong customer.
  for (const OpenOperation& later : open) {
    if (later.op.seq > lastSeq && now - later.op.time <= EmergencyWindowSec) {
      return fail(
          formatText(u"Исход последней операции на %lld ₸ неизвестен. Проверьте терминал: аварийная "
                     u"отмена не выполнена, чтобы не отменить другую оплату.",
                     later.op.amount));
    }
  }
  const std::u16string_view refusal = emergencyRefusal(last, now);
  if (!refusal.empty()) return fail(refusal);

  env_.log(u"Аварийная отмена: возврат оплаты " + utf8ToWide(last->key));
  // The platform's amounts are checked as they arrive; this one comes from the journal file.
  if (last->amount <= 0) return fail(u"Сумма возврата должна быть больше нуля.");
  PendingOperation op;
  op.kind = OperationKind::Refund;
  op.amount = last->amount;
  op.method = last->method;
  op.tx = last->tx;
  op.reference = last->key;
  OperationResult result;
  if (!runOperation(op, result)) return false;
  if (!result.ok) return fail(result.error);
  journalRefund(op, last);
  return true;
}

}  // namespace tavenor
