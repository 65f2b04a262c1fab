// Card operations whose outcome is not known when the call ends: each is written down before it
// is sent, and the terminal is asked about it again before the next card operation of the same
// cash desk, so that no payment the customer made is lost and none is charged twice.
#include <algorithm>
#include <mutex>
#include <set>

#include "base/clock.h"
#include "base/process.h"
#include "base/text.h"
#include "driver/card_operations.h"
#include "terminal/format_text.h"

namespace tavenor {
namespace {

// A pending operation with a processId is given up after a day: no terminal keeps an operation
// running that long, and one it cannot tell about by then never will.
constexpr int64_t PendingKeepSec = 86400;

std::u16string describe(const PendingOperation& op) {
  return formatText(op.kind == OperationKind::Refund ? u"возврат %lld ₸" : u"оплата %lld ₸", op.amount) +
         (op.processId.empty() ? std::u16string(u" (номер операции неизвестен)")
                               : formatText(u" (операция %S)", op.processId));
}

void removePending(LedgerState& state, int64_t seq) {
  state.pending.erase(std::remove_if(state.pending.begin(), state.pending.end(),
                                     [seq](const PendingOperation& op) { return op.seq == seq; }),
                      state.pending.end());
}

// The operations this process is sending or following right now (several driver objects may).
std::mutex inFlightMutex;
std::set<int64_t> inFlight;

// Marks an operation as followed by this process for the life of the object.
class InFlight {
 public:
  explicit InFlight(int64_t seq) : seq_(seq) {
    std::lock_guard<std::mutex> lock(inFlightMutex);
    inFlight.insert(seq_);
  }
  ~InFlight() {
    std::lock_guard<std::mutex> lock(inFlightMutex);
    inFlight.erase(seq_);
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  int64_t seq_;
};

// Whether someone is following the operation now: another driver object of this process, or
// another process that still runs. Its outcome is then theirs to record.
bool followedElsewhere(const PendingOperation& op) {
  if (op.owner != currentProcessId()) return processRunning(op.owner);
  std::lock_guard<std::mutex> lock(inFlightMutex);
  return inFlight.count(op.seq) != 0;
}

bool sameProcessNote(const LedgerState& state, const std::string& processId) {
  if (processId.empty()) return false;
  for (const RecordNote& note : state.notes)
    if (note.processId == processId) return true;
  return false;
}

PendingOperation* findPending(LedgerState& state, int64_t seq) {
  for (PendingOperation& op : state.pending)
    if (op.seq == seq) return &op;
  return nullptr;
}

}  // namespace

Desk PosDriver::desk() {
  TerminalClient& client = terminalClient();
  return Desk{wideToUtf8(client.host()) + ":" + std::to_string(client.port()), client.effectiveCashName()};
}

void PosDriver::dropPending(int64_t seq) {
  if (!OperationLedger::update(env_, [seq](LedgerState& state) { removePending(state, seq); }))
    env_.log(u"Не удалось обновить файл операций " + env_.operationsFile());
}

bool PosDriver::runOperation(PendingOperation& op, OperationResult& result) {
  op.desk = desk();
  op.time = env_.nowSeconds();
  op.owner = currentProcessId();
  // Written before anything is sent: if the answer is lost or the process dies, this entry is
  // all that says the customer may have paid.
  const bool written = OperationLedger::update(env_, [&op](LedgerState& state) {
    op.seq = ++state.lastSeq;
    state.pending.push_back(op);
  });
  if (!written) {
    env_.log(u"Не удалось записать файл операций " + env_.operationsFile() + u": операция не начата");
    return fail(u"Не удалось записать файл операций в папке «" + env_.dataFolder() +
                u"». Операция не начата, деньги не списаны. Проверьте права на эту папку и место на диске.");
  }

  const InFlight following(op.seq);
  TerminalClient& client = terminalClient();
  const bool refund = op.kind == OperationKind::Refund;
  OperationStart start = refund ? client.startRefund(op.amount, op.method, op.tx) : client.startPayment(op.amount);
  if (start.processId.empty()) {
    result = std::move(start.failure);
  } else {
    op.processId = start.processId;
    const int64_t seq = op.seq;
    const std::string processId = op.processId;
    if (!OperationLedger::update(env_, [seq, &processId](LedgerState& state) {
          if (PendingOperation* entry = findPending(state, seq)) entry->processId = processId;
        }))
      env_.log(u"Не удалось записать номер операции в файл операций " + env_.operationsFile());
    result = client.pollOperation(op.processId);
    result.amount = op.amount;
    if (refund && result.ok && result.transactionId.empty()) result.transactionId = op.tx;
  }
  if (!result.ok && !result.uncertain) dropPending(op.seq);
  if (result.uncertain) env_.log(u"Исход неизвестен, операция сохранена для проверки: " + describe(op));
  return true;
}

void PosDriver::journalPayment(const PendingOperation& op, const OperationResult& result, const PaymentOutputs& outputs,
                               bool claimed, int64_t time) {
  PaymentRecord record;
  record.key = outputs.referenceKey;
  record.method = result.method;
  record.tx = result.transactionId;
  record.amount = op.amount;
  record.time = time;
  // The same payment already journalled (an earlier attempt to finish it lost the pending entry's
  // removal). The note may exist without the record: the journal could not be written then.
  bool known = false;
  for (const PaymentRecord& existing : journal_.records)
    if (!record.tx.empty() && existing.key == record.key && existing.tx == record.tx) {
      known = true;
      record.time = existing.time;
    }
  bool saved = true;
  if (!known) {
    journal_.records.push_back(record);
    saved = journal_.save();
    if (!saved)
      env_.log(u"Журнал оплат не записан: " + env_.paymentsFile() + u". Оплата " + outputs.referenceNumber +
               u" сохранена в файле операций и будет записана позже.");
  }
  RecordNote note;
  note.seq = op.seq;
  note.key = record.key;
  note.tx = record.tx;
  note.time = record.time;
  note.desk = op.desk;
  note.processId = result.processId;
  note.amount = op.amount;
  note.unclaimed = !claimed && !known;
  if (note.unclaimed) {
    note.card = wideToUtf8(outputs.card);
    note.authorizationCode = result.authorizationCode;
  }
  const bool noted = OperationLedger::update(env_, [&note, &op, saved, claimed](LedgerState& state) {
    if (!sameProcessNote(state, note.processId) && !state.findNote(note.key, note.tx, note.time))
      state.notes.push_back(note);
    if (claimed)
      for (RecordNote& existing : state.notes)
        if (existing.processId == note.processId) existing.unclaimed = false;
    if (saved) {
      removePending(state, op.seq);
    } else if (PendingOperation* entry = findPending(state, op.seq)) {
      entry->reported = entry->reported || claimed;  // the journal still needs it
    }
  });
  if (!noted) env_.log(u"Не удалось обновить файл операций " + env_.operationsFile());
}

void PosDriver::journalRefund(const PendingOperation& op, PaymentRecord* payment) {
  if (payment) {
    payment->reversed = true;
    if (!journal_.save()) env_.log(u"Журнал оплат не записан: " + env_.paymentsFile());
  }
  RecordNote key;
  if (payment) {
    key.key = payment->key;
    key.tx = payment->tx;
    key.time = payment->time;
  }
  const bool noted = OperationLedger::update(env_, [&](LedgerState& state) {
    removePending(state, op.seq);
    if (!payment) return;
    RecordNote* note = state.findNote(key.key, key.tx, key.time);
    if (!note) {
      // A payment journalled before notes were kept: from now on its refunds are counted.
      state.notes.push_back(key);
      note = &state.notes.back();
      note->amount = payment->amount;
    }
    note->refunded += op.amount;
    note->unclaimed = false;
  });
  if (!noted) env_.log(u"Не удалось обновить файл операций " + env_.operationsFile());
}

std::vector<PosDriver::OpenOperation> PosDriver::resolvePending() {
  journal_.load();
  const Desk here = desk();
  const int64_t now = env_.nowSeconds();
  std::vector<OpenOperation> open;
  for (const PendingOperation& op : OperationLedger::read(env_).pending) {
    if (!(op.desk == here)) continue;
    const int64_t age = now - op.time;
    if (followedElsewhere(op)) {
      env_.log(u"Операцию ведёт другой процесс или объект драйвера: " + describe(op));
      open.push_back(OpenOperation{op, true, false, true});
      continue;
    }
    if (op.processId.empty()) {
      // Without its number the terminal cannot be asked; it matters only while a repeated payment
      // or an emergency cancel could still be confused with it.
      if (age > EmergencyWindowSec) {
        env_.log(u"Снята с проверки операция, ответ на начало которой не пришёл: " + describe(op));
        dropPending(op.seq);
      } else {
        open.push_back(OpenOperation{op, false, false});
      }
      continue;
    }
    if (age > PendingKeepSec) {
      env_.log(u"Снята с проверки операция старше суток: " + describe(op));
      dropPending(op.seq);
      continue;
    }
    env_.log(u"Проверка операции с неизвестным исходом: " + describe(op));
    const OperationCheck check = terminalClient().checkOperation(op.processId);
    switch (check.state) {
      case OperationCheck::Succeeded:
        env_.log(u"Операция прошла на терминале: " + describe(op));
        if (op.kind == OperationKind::Refund) {
          PaymentRecord* payment = journal_.findByKey(op.reference);
          journalRefund(op, payment && payment->tx == op.tx ? payment : nullptr);
        } else {
          PaymentOutputs outputs;
          fillPaymentOutputs(check.result, outputs);
          // Dated by its attempt, so that the emergency window counts from when the customer paid.
          journalPayment(op, check.result, outputs, op.reported, op.time);
        }
        break;
      case OperationCheck::Declined:
        env_.log(u"Операция не прошла на терминале: " + describe(op));
        dropPending(op.seq);
        break;
      case OperationCheck::Running:
        env_.log(u"Операция ещё идёт на терминале: " + describe(op));
        open.push_back(OpenOperation{op, true, false});
        break;
      case OperationCheck::Unanswered:
        env_.log(u"Терминал не сообщил исход операции (" + check.result.error + u"): " + describe(op));
        open.push_back(OpenOperation{op, false, check.terminalAnswered});
        break;
    }
  }
  return open;
}

bool PosDriver::settleEarlierPayment(int64_t amount, const std::vector<OpenOperation>& open, PaymentOutputs& outputs,
                                     bool& handled) {
  handled = false;
  const Desk here = desk();
  const int64_t now = env_.nowSeconds();
  RecordNote found;
  const auto unclaimedHere = [&here](const RecordNote& note) { return note.unclaimed && note.desk == here; };
  const std::vector<RecordNote> notes = OperationLedger::read(env_).notes;
  // Most payments find nothing to hand over: the file is rewritten only when there is.
  const bool any = std::any_of(notes.begin(), notes.end(), unclaimedHere);
  const bool cleared = any && OperationLedger::update(env_, [&](LedgerState& state) {
                         found = RecordNote();
                         for (RecordNote& note : state.notes) {
                           if (!unclaimedHere(note)) continue;
                           if (note.seq >= found.seq) found = note;
                           note.unclaimed = false;  // the cashier hears of it now, once
                         }
                       });
  if (cleared && !found.key.empty() && now - found.time <= EmergencyWindowSec) {
    if (found.amount == amount) {
      env_.log(u"Оплата уже прошла на терминале, повторно не списываем: " + utf8ToWide(found.key));
      outputs.card = utf8ToWide(found.card);
      outputs.operationId = utf8ToWide(found.processId);
      outputs.referenceKey = found.key;
      outputs.referenceNumber = utf8ToWide(found.key);
      outputs.authorizationCode = utf8ToWide(found.authorizationCode);
      handled = true;
      return true;
    }
    return fail(
        formatText(u"На терминале прошла предыдущая оплата на %lld ₸ (ссылочный номер %S), которую касса не "
                   u"получила; она записана в журнал драйвера. Отмените её аварийной отменой или оформите "
                   u"вручную, затем проведите новую оплату.",
                   found.amount, found.key));
  }
  for (const OpenOperation& earlier : open) {
    const PendingOperation& op = earlier.op;
    if (op.kind != OperationKind::Payment) continue;
    if (earlier.elsewhere)
      return fail(
          formatText(u"Оплату на %lld ₸ сейчас проводит другое окно программы на этой кассе. Дождитесь её "
                     u"окончания и повторите.",
                     op.amount));
    if (earlier.running)
      return fail(
          formatText(u"Предыдущая оплата на %lld ₸ ещё не завершена на терминале (операция %S). Дождитесь её "
                     u"окончания на терминале и повторите.",
                     op.amount, op.processId));
    if (!op.processId.empty() && !earlier.terminalAnswered)
      return fail(
          formatText(u"Не удалось узнать у терминала исход предыдущей оплаты на %lld ₸ (операция %S). "
                     u"Проверьте связь с терминалом и повторите.",
                     op.amount, op.processId));
    if (op.processId.empty() && !op.warned) {
      const int64_t seq = op.seq;
      OperationLedger::update(env_, [seq](LedgerState& state) {
        if (PendingOperation* entry = findPending(state, seq)) entry->warned = true;
      });
      return fail(
          formatText(u"Ответ терминала на оплату %lld ₸ не получен, и она могла пройти. Проверьте терминал: "
                     u"если оплата прошла, оформите её вручную, а если нет, повторите оплату.",
                     op.amount));
    }
  }
  return true;
}

}  // namespace tavenor
