#include "driver/operation_recovery.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>

#include "base/data_layout.h"
#include "base/storage_texts.h"
#include "base/text.h"
#include "driver/card_operations.h"
#include "driver/pos_driver.h"
#include "terminal/format_text.h"
#include "terminal/terminal_client.h"

namespace tavenor {

// How an open operation stood when the terminal was last asked about it.
struct OperationRecovery::Asked {
  enum Kind { Elsewhere, Running, Unknown, NoNumber };
  LedgerEntry entry;
  Kind kind;
  std::u16string why;  // Unknown: what the terminal or the network said
};

namespace {

// Asked this often without an answer, and a day old on the calendar, an operation is given up.
constexpr int32_t GiveUpAsks = 30;
constexpr int64_t GiveUpSec = 86400;

bool isOpen(EntryState state) {
  return state == EntryState::Begun || state == EntryState::Started || state == EntryState::Uncertain;
}

// The states of a payment the platform has or may have, or that the terminal carried out.
bool isMade(EntryState state) {
  return state == EntryState::Succeeded || state == EntryState::Handed || state == EntryState::Found ||
         state == EntryState::Announced;
}

std::u16string describe(const LedgerEntry& op) {
  return formatText(op.kind == OperationKind::Refund ? u"возврат %lld ₸" : u"оплата %lld ₸", op.amount) +
         (op.processId.empty() ? std::u16string(u" (номер операции неизвестен)")
                               : formatText(u" (операция %S)", op.processId));
}

std::string newInstanceName() {
  static std::atomic<uint32_t> counter{0};
  std::random_device random;
  char name[32];
  std::snprintf(name, sizeof name, "%08x%08x", unsigned(random()), unsigned(random() ^ counter.fetch_add(1)));
  return name;
}

std::string localStamp(Env& env) {
  const LocalTime now = env.localTimeNow();
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d %02d:%02d", now.day, now.month, now.hour, now.minute);
  return text;
}

// Moves the entry seq of the state from `from` to what apply makes of it; nothing when another
// writer moved it first.
OperationLedger::Change moveIf(int64_t seq, EntryState from, const std::function<void(LedgerEntry&)>& apply) {
  return [=](LedgerState& state, std::vector<LedgerEntry>& changed) {
    LedgerEntry* entry = state.find(seq);
    if (!entry || entry->state != from) return;
    apply(*entry);
    changed.push_back(*entry);
  };
}

// Moves an entry its owner is following (Begun or Started: a line about it may have failed to
// reach the disk) to what apply makes of it.
OperationLedger::Change moveOwn(int64_t seq, const std::function<void(LedgerEntry&)>& apply) {
  return [=](LedgerState& state, std::vector<LedgerEntry>& changed) {
    LedgerEntry* entry = state.find(seq);
    if (!entry || (entry->state != EntryState::Begun && entry->state != EntryState::Started)) return;
    apply(*entry);
    changed.push_back(*entry);
  };
}

// The newest payment entry that a refund of reference (with its transaction) refers to.
LedgerEntry* paymentOf(LedgerState& state, const std::string& reference, const std::string& tx) {
  for (auto it = state.entries.rbegin(); it != state.entries.rend(); ++it)
    if (it->kind == OperationKind::Payment && it->reference == reference && (tx.empty() || it->tx == tx) &&
        isMade(it->state))
      return &*it;
  return nullptr;
}

// A refund of the payment that may still go through on the terminal.
const LedgerEntry* openRefundOf(const LedgerState& state, const std::string& reference, const std::string& tx) {
  for (const LedgerEntry& e : state.entries)
    if (e.kind == OperationKind::Refund && e.reference == reference && e.tx == tx &&
        (isOpen(e.state) || e.state == EntryState::GivenUp))
      return &e;
  return nullptr;
}

// A reversal of the payment that the terminal will still be asked about: until then the payment
// is not announced. One that can never be asked about (no number) does not hold it back.
bool reversalUnderWay(const LedgerState& state, const std::string& reference, const std::string& tx) {
  for (const LedgerEntry& e : state.entries)
    if (e.kind == OperationKind::Refund && e.reference == reference && e.tx == tx && isOpen(e.state) &&
        (e.state != EntryState::Uncertain || !e.processId.empty()))
      return true;
  return false;
}

// After a payment of the desk went through, an earlier attempt that could never be asked about
// (no processId) and that the cashier was told of has nothing more to say.
void giveUpNumberless(LedgerState& state, const LedgerEntry& paid, std::vector<LedgerEntry>& changed) {
  for (LedgerEntry& entry : state.entries)
    if (entry.seq < paid.seq && entry.desk == paid.desk && entry.kind == OperationKind::Payment &&
        entry.processId.empty() && entry.warned && isOpen(entry.state)) {
      entry.state = EntryState::GivenUp;
      changed.push_back(entry);
    }
}

// Each window's cashier hears once of an open operation of the desk: the one who pressed "pay"
// again after an unknown outcome must not be passed over because another window was told.
bool toldTo(const LedgerEntry& e, const std::string& instance) {
  return (" " + e.warnedTo + " ").find(" " + instance + " ") != std::string::npos;
}

void tell(LedgerEntry& e, const std::string& instance) {
  e.warned = true;
  e.warnedTo = e.warnedTo.empty() ? instance : e.warnedTo + " " + instance;
  // A handful of windows at most; a long list would only mean many restarts.
  if (e.warnedTo.size() > 200) e.warnedTo.erase(0, e.warnedTo.find(' ', e.warnedTo.size() - 200) + 1);
}

std::u16string announcement(const LedgerEntry& e, const LedgerState& state, int64_t now) {
  if (e.kind == OperationKind::Refund) {
    return formatText(u"На терминале прошёл возврат %lld ₸ по ссылочному номеру «%S» (%S), который программа не "
                      u"получила. Чтобы передать его в чек, нажмите возврат ещё раз с той же суммой: повторно деньги "
                      u"не вернутся.",
                      e.amount, e.reference, e.localTime);
  }
  if (openRefundOf(state, e.reference, e.tx)) {
    return formatText(u"На терминале прошла оплата на %lld ₸ (%S, ссылочный номер %S), которую программа не получила; "
                      u"её отмена уже отправлена на терминал, но исход отмены неизвестен. Проверьте терминал: если "
                      u"отмена не прошла, отмените оплату на самом терминале. Затем проведите оплату заново.",
                      e.amount, e.localTime, e.reference);
  }
  bool newest = true;
  for (const LedgerEntry& other : state.entries)
    if (other.seq > e.seq && other.desk == e.desk && other.kind == OperationKind::Payment && isMade(other.state))
      newest = false;
  // Emergency cancel takes only the desk's newest payment, and only while it is fresh.
  const std::u16string reverse =
      newest && now - e.time <= EmergencyWindowSec ? std::u16string(u"отмените её аварийной отменой")
             : formatText(u"оформите по ней возврат (ссылочный номер %S)", e.reference);
  if (e.ambiguous) {
    return formatText(u"На терминале прошла оплата на %lld ₸ (%S, ссылочный номер %S), но программа могла её не "
                      u"получить: окно программы закрылось сразу после оплаты. Проверьте, есть ли она в чеке. Если "
                      u"нет, %s и проведите оплату заново; если есть, ничего делать не нужно. Чтобы продолжить, "
                      u"нажмите кнопку ещё раз.",
                      e.amount, e.localTime, e.reference, reverse);
  }
  return formatText(u"На терминале прошла оплата на %lld ₸ (%S, ссылочный номер %S), которую программа не получила. "
                    u"Чтобы передать её в текущий чек, нажмите «Оплатить» ещё раз с той же суммой: повторно деньги "
                    u"не спишутся. Если она не нужна, %s, затем проведите оплату заново.",
                    e.amount, e.localTime, e.reference, reverse);
}

std::u16string openRefusal(const LedgerEntry& e, int kind,
                           const std::u16string& why) {
  const bool refund = e.kind == OperationKind::Refund;
  switch (kind) {
    case 0:  // another window
      return formatText(refund ? u"Возврат %lld ₸ сейчас проводит другое окно программы на этой кассе. Дождитесь его "
                                 u"окончания и повторите."
                               : u"Оплату на %lld ₸ сейчас проводит другое окно программы на этой кассе. Дождитесь её "
                                 u"окончания и повторите.",
                        e.amount);
    case 1:  // still running
      return formatText(refund ? u"Предыдущий возврат %lld ₸ ещё не завершён на терминале (операция %S). Дождитесь его "
                                 u"окончания на терминале и повторите."
                               : u"Предыдущая оплата на %lld ₸ ещё не завершена на терминале (операция %S). Дождитесь "
                                 u"её окончания на терминале и повторите.",
                        e.amount, e.processId);
    case 2:  // the terminal does not say
      if (refund)
        return formatText(u"Не удалось узнать у терминала исход предыдущего возврата %lld ₸ по ссылочному номеру «%S» "
                          u"(операция %S): %s Новый возврат по этой оплате не отправлен, чтобы не вернуть деньги "
                          u"дважды: повторите его, когда терминал снова будет отвечать.",
                          e.amount, e.reference, e.processId, why);
      return formatText(u"Не удалось узнать у терминала исход предыдущей оплаты на %lld ₸ (операция %S): %s "
                        u"Проверьте терминал. Если оплата не прошла, нажмите «Оплатить» ещё раз: оплата будет "
                        u"проведена заново. Если прошла, сначала восстановите связь с терминалом: следующее нажатие "
                        u"передаст её в чек, только если терминал ответит, а иначе проведёт оплату заново.",
                        e.amount, e.processId, why);
    default:  // never answered, no number to ask about
      if (refund)
        return formatText(u"Ответ терминала на возврат %lld ₸ по ссылочному номеру «%S» не получен, и он мог пройти, "
                          u"но его номера драйвер не знает. Проверьте терминал: если возврат не прошёл, оформите его на "
                          u"самом терминале; повторно через программу он не отправляется, чтобы не вернуть деньги "
                          u"дважды.",
                          e.amount, e.reference);
      return formatText(u"Ответ терминала на оплату %lld ₸ не получен, и она могла пройти, но её номера драйвер не "
                        u"знает. Проверьте терминал: если оплата прошла, отмените её на терминале. Затем нажмите "
                        u"«Оплатить» ещё раз, чтобы провести оплату заново.",
                        e.amount);
  }
}

constexpr char16_t DamageText[] =
    u"Файл операций драйвера был повреждён и сохранён как «%S». Проверьте на терминале последние операции этой "
    u"кассы: операции с неизвестным исходом из этого файла драйвер больше не проверит. Чтобы продолжить, нажмите "
    u"кнопку ещё раз.";

std::u16string cannotWrite(Env& env, const Status& why) {
  const StorageAdvice advice = storageAdvice(why);
  if (advice.reason.empty())
    return u"Не удалось записать файл операций в папке «" + env.dataFolder() +
           u"». Операция не начата, деньги не списаны. Проверьте права на эту папку и место на диске.";
  return u"Не удалось записать файл операций в папке «" + env.dataFolder() + u"»: " + advice.reason +
         u". Операция не начата, деньги не списаны. " + advice.action + u" и повторите.";
}

void fillFromEntry(const LedgerEntry& e, PaymentOutputs& outputs) {
  outputs.card = utf8ToWide(e.card);
  outputs.operationId = utf8ToWide(e.processId);
  outputs.referenceKey = e.reference;
  outputs.referenceNumber = utf8ToWide(e.reference);
  outputs.authorizationCode = utf8ToWide(e.authorizationCode);
}

}  // namespace

OperationRecovery::OperationRecovery(Env& env) : env_(env), ledger_(env), journal_(env), instance_(newInstanceName()) {}

OperationRecovery::~OperationRecovery() {
  markAnswered();
  // Closed with an announcement its cashier did not take up: it stays as it is, and is not told
  // again to the next window as one whose window crashed would be.
  if (armed_ != 0) {
    const int64_t seq = armed_;
    ledger_.update(moveIf(seq, EntryState::Announced, [](LedgerEntry& x) { x.announcedTo.clear(); }), false);
  }
  if (alive_) {
    alive_.reset();
    env_.removeFile(DataLayout(env_).instanceLock(instance_));
  }
}

Status OperationRecovery::holdInstance() {
  if (alive_) return Status();
  return env_.lockFile(DataLayout(env_).instanceLock(instance_), 0, alive_);
}

bool OperationRecovery::ownerAlive(const std::string& owner) {
  if (owner.empty()) return false;
  if (owner == instance_) return true;
  const std::u16string path = DataLayout(env_).instanceLock(owner);
  std::unique_ptr<FileLock> probe;
  env_.lockFile(path, 0, probe);
  if (!probe) return true;  // held: its object lives
  probe.reset();
  env_.removeFile(path);  // its process is gone; the lock file is litter now
  return false;
}

PaymentJournal& OperationRecovery::journal() {
  // Read again once per call: other windows write it too, and a payment of the log that a
  // failed or lost write kept out of it is put back before anyone looks for the last payment.
  if (!journalFresh_) {
    journalFresh_ = true;
    journal_.refresh();
    repairJournal(ledger_.read());
  }
  return journal_;
}

// A payment the log knows as made, missing from the journal after the newest one the journal has
// (a crash between the two files, or a journal lost to a power cut), is written into it again.
void OperationRecovery::repairJournal(const LedgerState& state) {
  std::set<std::string> journalled;
  const auto identity = [](const std::string& key, const std::string& tx, int64_t time, int64_t amount) {
    return key + '\n' + tx + '\n' + std::to_string(time) + '\n' + std::to_string(amount);
  };
  for (const PaymentRecord& r : journal_.records) journalled.insert(identity(r.key, r.tx, r.time, r.amount));
  // A refund the log knows of, whose flag a failed or lost write kept out of the journal.
  bool changed = false;
  for (PaymentRecord& r : journal_.records)
    if (!r.reversed)
      if (const LedgerEntry* e = const_cast<LedgerState&>(state).findPayment(r.key, r.tx, r.time))
        if (e->refunded > 0) {
          r.reversed = true;
          changed = true;
        }
  // A payment whose record never reached the file (a failed write, a crash between the two files,
  // a journal lost to a power cut). One that did and was trimmed since is marked and left alone.
  // Until the journal is full nothing has been trimmed from it, so a record missing then was lost
  // (the file deleted, damaged or replaced), whether it was written once or not.
  const bool full = journal_.records.size() >= PaymentJournal::MaxRecords;
  std::vector<int64_t> added;
  for (const LedgerEntry& e : state.entries) {
    if (e.kind != OperationKind::Payment || !isMade(e.state) || (e.journalled && full) || e.reference.empty() ||
        e.method.empty())
      continue;
    if (!e.journalled) added.push_back(e.seq);
    if (journalled.count(identity(e.reference, e.tx, e.time, e.amount))) continue;
    journal_.records.push_back(PaymentRecord{e.reference, e.method, e.tx, e.amount, e.time, e.refunded > 0, false});
    env_.log(u"Оплата " + utf8ToWide(e.reference) + u" восстановлена в журнале оплат из файла операций");
    changed = true;
  }
  if (changed && !journal_.save(false)) {
    env_.log(u"Журнал оплат не записан: " + DataLayout(env_).paymentsFile());
    return;
  }
  markJournalled(added);
}

void OperationRecovery::markJournalled(const std::vector<int64_t>& seqs) {
  if (seqs.empty()) return;
  ledger_.update(
      [&seqs](LedgerState& state, std::vector<LedgerEntry>& changed) {
        for (const int64_t seq : seqs)
          if (LedgerEntry* e = state.find(seq))
            if (!e->journalled) {
              e->journalled = true;
              changed.push_back(*e);
            }
      },
      false);
}

void OperationRecovery::journalFound(const LedgerEntry& e) {
  PaymentJournal& journal = this->journal();
  if (e.kind == OperationKind::Refund) {
    PaymentRecord* payment = journal.findByKey(e.reference);
    if (!payment || payment->tx != e.tx) return;
    payment->reversed = true;
  } else {
    for (const PaymentRecord& r : journal.records)
      if (r.key == e.reference && r.tx == e.tx && r.time == e.time && r.amount == e.amount) return markJournalled({e.seq});
    journal.records.push_back(PaymentRecord{e.reference, e.method, e.tx, e.amount, e.time, false, false});
  }
  if (!journal.save(false)) {
    env_.log(u"Журнал оплат не записан: " + DataLayout(env_).paymentsFile());
    return;
  }
  if (e.kind == OperationKind::Payment) markJournalled({e.seq});
}

void OperationRecovery::markAnswered() {
  if (answering_ == 0) return;
  const int64_t seq = answering_;
  answering_ = 0;
  const auto unwritten = unwritten_.find(seq);
  const LedgerEntry* full = unwritten == unwritten_.end() ? nullptr : &unwritten->second;
  const Status marked = ledger_.update(
      [seq, full](LedgerState& state, std::vector<LedgerEntry>& changed) {
        LedgerEntry* entry = state.find(seq);
        // Its Succeeded line could not be written: the Begun or Started line stands for it.
        const bool own = full && entry && (entry->state == EntryState::Begun || entry->state == EntryState::Started);
        if (own) *entry = *full;
        if (!entry || (entry->state != EntryState::Succeeded && !own)) return;
        entry->state = EntryState::Handed;
        changed.push_back(*entry);
        if (entry->kind == OperationKind::Payment) giveUpNumberless(state, *entry, changed);
      },
      false);
  if (full && marked) unwritten_.erase(seq);
}

void OperationRecovery::callBegins() {
  journalFresh_ = false;
  markAnswered();
}

std::vector<OperationRecovery::Asked> OperationRecovery::ask(TerminalClient& client, const Desk& desk,
                                                             const std::string& refundOf) {
  // From its first card operation on, this object may be told of operations and own them: others
  // must be able to see that it lives.
  holdInstance();
  journalFresh_ = false;  // another window may have written the journal since
  declined_.clear();
  std::vector<Asked> open;
  const LedgerState state = ledger_.read();
  const int64_t now = env_.nowSeconds();
  for (const LedgerEntry& seen : state.entries) {
    const bool mine = seen.desk == desk;
    const bool sameRefund = !refundOf.empty() && seen.kind == OperationKind::Refund && seen.reference == refundOf;
    if (!mine && !sameRefund) continue;
    LedgerEntry e = seen;
    if (e.state == EntryState::Succeeded) {
      if (ownerAlive(e.owner)) continue;  // its object delivers it, or has
      env_.log(u"Операция прошла, но её окно закрылось до следующего вызова: " + describe(e));
      ledger_.update(moveIf(e.seq, EntryState::Succeeded,
                            [](LedgerEntry& x) {
                              x.state = EntryState::Found;
                              x.ambiguous = true;
                            }),
                     false);
      continue;
    }
    if (e.state == EntryState::Announced) {
      // Its cashier's window died before the answer: told once more, to the next one.
      if (!e.announcedTo.empty() && e.refunded == 0 && mine && !ownerAlive(e.announcedTo))
        ledger_.update(moveIf(e.seq, EntryState::Announced, [](LedgerEntry& x) { x.state = EntryState::Found; }),
                       false);
      continue;
    }
    if (unwritten_.count(e.seq)) continue;  // this object handed it over; its line is still to be written
    if (e.state == EntryState::Begun || e.state == EntryState::Started) {
      if (e.owner != instance_ && ownerAlive(e.owner)) {
        env_.log(u"Операцию ведёт другое окно программы: " + describe(e));
        open.push_back(Asked{e, Asked::Elsewhere, {}});
        continue;
      }
      const EntryState from = e.state;
      ledger_.update(moveIf(e.seq, from, [](LedgerEntry& x) { x.state = EntryState::Uncertain; }), false);
      e.state = EntryState::Uncertain;
    }
    if (e.state != EntryState::Uncertain) continue;
    if (e.processId.empty()) {
      open.push_back(Asked{e, Asked::NoNumber, {}});
      continue;
    }
    env_.log(u"Проверка операции с неизвестным исходом: " + describe(e));
    const OperationResult check = client.checkOperation(e.processId);
    if (check.outcome == Outcome::Succeeded) {
      env_.log(u"Операция прошла на терминале: " + describe(e));
      PaymentOutputs outputs;
      if (e.kind == OperationKind::Payment) fillPaymentOutputs(check, outputs);
      LedgerEntry found;
      const Status moved = ledger_.update(
          [&](LedgerState& now, std::vector<LedgerEntry>& changed) {
            LedgerEntry* x = now.find(e.seq);
            if (!x || x->state != EntryState::Uncertain) return;
            x->state = EntryState::Found;
            if (x->kind == OperationKind::Payment) {
              x->reference = outputs.referenceKey;
              x->method = check.method;
              x->tx = check.transactionId;
              x->card = wideToUtf8(outputs.card);
              x->authorizationCode = check.authorizationCode;
            } else if (LedgerEntry* paid = paymentOf(now, x->reference, x->tx)) {
              paid->refunded += x->amount;
              changed.push_back(*paid);
            }
            found = *x;
            changed.push_back(*x);
          },
          false);
      if (moved && found.seq != 0) journalFound(found);
    } else if (check.outcome == Outcome::Failed) {
      env_.log(u"Операция не прошла на терминале: " + describe(e));
      declined_.insert(e.seq);
      ledger_.update(moveIf(e.seq, EntryState::Uncertain, [](LedgerEntry& x) { x.state = EntryState::Failed; }), false);
    } else if (check.outcome == Outcome::Running) {
      env_.log(u"Операция ещё идёт на терминале: " + describe(e));
      open.push_back(Asked{e, Asked::Running, {}});
    } else {
      // No readable outcome (no answer, an error code, a page that is not the terminal's): the
      // payment may have gone through, so it is never taken as an answer.
      env_.log(u"Терминал не сообщил исход операции (" + check.error + u"): " + describe(e));
      const bool givingUp = e.asks + 1 >= GiveUpAsks && now - e.time > GiveUpSec;
      ledger_.update(moveIf(e.seq, EntryState::Uncertain,
                            [givingUp](LedgerEntry& x) {
                              ++x.asks;
                              if (givingUp) x.state = EntryState::GivenUp;
                            }),
                     false);
      if (givingUp) {
        env_.log(u"Снята с проверки операция, исход которой терминал так и не сообщил: " + describe(e));
        continue;
      }
      open.push_back(Asked{e, Asked::Unknown, check.error});
    }
  }
  return open;
}

void OperationRecovery::resolve(TerminalClient& client, const Desk& desk) { ask(client, desk, ""); }

// Under the log's lock, before any card operation of the desk: a damaged log not yet told of, then
// the desk's oldest found operation, is told to this window's cashier (the call is refused).
bool OperationRecovery::tellDamageOrAnnounce(LedgerState& state, std::vector<LedgerEntry>& changed, const Desk& desk,
                                             std::u16string& failure) {
  for (DamageMarker& marker : state.damage)
    if (!marker.told) {
      marker.told = true;
      failure = formatText(DamageText, marker.movedTo);
      return true;
    }
  for (LedgerEntry& e : state.entries) {
    if (e.desk != desk || e.state != EntryState::Found || e.refunded != 0) continue;
    if (e.kind == OperationKind::Payment && reversalUnderWay(state, e.reference, e.tx)) continue;
    e.state = EntryState::Announced;
    e.announcedTo = instance_;
    ++e.announcements;
    changed.push_back(e);
    failure = announcement(e, state, env_.nowSeconds());
    if (e.kind == OperationKind::Payment)
      for (LedgerEntry& reversal : state.entries)
        if (reversal.kind == OperationKind::Refund && reversal.reference == e.reference && reversal.tx == e.tx &&
            isOpen(reversal.state)) {
          tell(reversal, instance_);
          changed.push_back(reversal);
        }
    if (!e.ambiguous && !openRefundOf(state, e.reference, e.tx)) {
      armed_ = e.seq;
      armedKind_ = e.kind;
      armedAmount_ = e.amount;
      armedReference_ = e.reference;
    }
    return true;
  }
  return false;
}

OperationRecovery::Decision OperationRecovery::beforePayment(TerminalClient& client, const Desk& desk, int64_t amount,
                                                             PaymentOutputs& outputs, std::u16string& failure) {
  // An announced payment is handed over only by this window's very next card operation: a later
  // payment of the same amount may be the next customer's.
  const int64_t armed = armed_;
  armed_ = 0;
  const std::vector<Asked> open = ask(client, desk, "");
  journal();
  Decision decision = Decision::Go;
  const Status decided = ledger_.update(
      [&](LedgerState& state, std::vector<LedgerEntry>& changed) {
        if (LedgerEntry* e = armed ? state.find(armed) : nullptr) {
          // Never one that is being reversed, or may have been.
          if (e->state == EntryState::Announced && e->announcedTo == instance_ && e->kind == OperationKind::Payment &&
              !e->ambiguous && e->refunded == 0 && e->amount == amount && !openRefundOf(state, e->reference, e->tx)) {
            // Handed over as its own success would be: delivered once this object's next call
            // comes, announced again (as perhaps received) if it dies first.
            e->state = EntryState::Succeeded;
            e->owner = instance_;
            changed.push_back(*e);
            fillFromEntry(*e, outputs);
            answering_ = e->seq;
            decision = Decision::Handed;
            return;
          }
        }
        if (tellDamageOrAnnounce(state, changed, desk, failure)) {
          decision = Decision::Refuse;
          return;
        }
        // An attempt the terminal reports as running refuses every press until it ends (the
        // terminal would refuse a new one anyway). One whose outcome cannot be learnt refuses once
        // per window: the newest decides the text, and all of them count as told.
        const Asked* newest = nullptr;
        for (const Asked& a : open)
          if (a.kind == Asked::Running && a.entry.kind == OperationKind::Payment) newest = &a;
        for (const Asked& a : open) {
          if (newest && newest->kind == Asked::Running) break;
          LedgerEntry* e = state.find(a.entry.seq);
          if (!e || toldTo(*e, instance_) || a.entry.kind != OperationKind::Payment || !isOpen(e->state)) continue;
          tell(*e, instance_);
          changed.push_back(*e);
          if (!newest || a.entry.seq > newest->entry.seq) newest = &a;
        }
        if (newest) {
          failure = openRefusal(newest->entry, newest->kind, newest->why);
          decision = Decision::Refuse;
        }
      },
      false);
  if (!decided) {
    // A press that would have taken it over failed: the hand-over stays open for its retry.
    if (armedKind_ == OperationKind::Payment && armedAmount_ == amount) armed_ = armed;
    failure = cannotWrite(env_, decided);
    return Decision::Refuse;
  }
  if (decision == Decision::Handed)
    env_.log(u"Оплата уже прошла на терминале, передана в чек без нового списания: " + outputs.referenceNumber);
  return decision;
}

OperationRecovery::Decision OperationRecovery::beforeRefund(TerminalClient& client, const Desk& desk,
                                                            const std::string& reference, int64_t requested,
                                                            int64_t& amount, PaymentOutputs& outputs,
                                                            std::u16string& failure) {
  const int64_t armed = armed_;
  armed_ = 0;
  const std::vector<Asked> open = ask(client, desk, reference);
  PaymentRecord* record = journal().findByKey(reference);
  Decision decision = Decision::Go;
  int64_t refunded = 0, pending = 0;
  const Status decided = ledger_.update(
      [&](LedgerState& state, std::vector<LedgerEntry>& changed) {
        if (LedgerEntry* e = armed ? state.find(armed) : nullptr) {
          if (e->state == EntryState::Announced && e->announcedTo == instance_ && e->kind == OperationKind::Refund &&
              e->reference == reference && (requested == 0 || requested == e->amount)) {
            e->state = EntryState::Succeeded;
            e->owner = instance_;
            changed.push_back(*e);
            fillFromEntry(*e, outputs);
            answering_ = e->seq;
            outputs.card.clear();
            outputs.authorizationCode.clear();
            decision = Decision::Handed;
            return;
          }
        }
        if (tellDamageOrAnnounce(state, changed, desk, failure)) {
          decision = Decision::Refuse;
          return;
        }
        // A refund of this payment whose outcome is not known is settled before any other: until the
        // terminal tells, every refund of it is refused (two could return the money twice).
        const Asked* newest = nullptr;
        for (const Asked& a : open) {
          const LedgerEntry* e = state.find(a.entry.seq);
          if (!e || e->kind != OperationKind::Refund || e->reference != reference || !isOpen(e->state)) continue;
          if (!newest || a.entry.seq > newest->entry.seq) newest = &a;
        }
        if (newest) {
          failure = openRefusal(newest->entry, newest->kind, newest->why);
          decision = Decision::Refuse;
          return;
        }
        // What the payment still holds: refunds that went through and those that may have.
        if (record)
          if (const LedgerEntry* paid = paymentOf(state, record->key, record->tx)) refunded = paid->refunded;
        for (const LedgerEntry& e : state.entries)
          if (e.kind == OperationKind::Refund && e.reference == reference && !declined_.count(e.seq) &&
              (isOpen(e.state) || e.state == EntryState::GivenUp))
            pending += e.amount;
      },
      false);
  if (!decided) {
    if (armedKind_ == OperationKind::Refund && armedReference_ == reference &&
        (requested == 0 || requested == armedAmount_))
      armed_ = armed;  // as for a payment
    failure = cannotWrite(env_, decided);
    return Decision::Refuse;
  }
  if (decision != Decision::Go) {
    if (decision == Decision::Handed)
      env_.log(u"Возврат уже прошёл на терминале, передан в чек без нового возврата: " + utf8ToWide(reference));
    return decision;
  }
  amount = requested;
  if (record) {
    const int64_t done = refunded + pending;
    const int64_t remaining = record->amount - done;
    if (requested > 0 && requested > remaining) {
      failure = formatText(u"Сумма возврата %lld ₸ больше остатка оплаты: оплачено %lld ₸, уже возвращено %lld ₸, "
                           u"можно вернуть не больше %lld ₸.",
                           requested, record->amount, done, remaining > 0 ? remaining : 0);
      return Decision::Refuse;
    }
    if (requested <= 0) {
      if (remaining <= 0) {
        failure = u"Оплата по ссылочному номеру «" + utf8ToWide(reference) + u"» уже возвращена полностью.";
        return Decision::Refuse;
      }
      amount = remaining;
    }
  } else if (requested <= 0) {
    failure = u"Не указана сумма возврата, а исходная оплата не найдена в памяти драйвера.";
    return Decision::Refuse;
  }
  return Decision::Go;
}

bool OperationRecovery::emergencyTarget(TerminalClient& client, const Desk& desk, PaymentRecord*& target,
                                        std::u16string& failure) {
  armed_ = 0;
  // The payments the cashier could have meant: those known as made when the button was pressed.
  // Asking the terminal takes time; meanwhile another window may pay, or an earlier attempt may
  // turn out to have gone through, and either would become the newest.
  std::set<int64_t> madeAtPress;
  for (const LedgerEntry& e : ledger_.read().entries)
    if (e.desk == desk && e.kind == OperationKind::Payment && isMade(e.state)) madeAtPress.insert(e.seq);
  ask(client, desk, "");
  PaymentJournal& journal = this->journal();
  LedgerState state = ledger_.read();
  const bool damaged = !state.damage.empty();
  target = nullptr;
  int64_t targetSeq = -1;
  bool noted = false;
  for (PaymentRecord& record : journal.records) {
    const LedgerEntry* note = state.findPayment(record.key, record.tx, record.time);
    if (note && !(note->desk == desk)) continue;
    // A record without a note was journalled before notes were kept: made here, older than any
    // noted one. After the notes were lost to a damaged file, whose it is cannot be told.
    if (!note && damaged) continue;
    const int64_t order = note ? note->seq : 0;
    if (order >= targetSeq) {
      target = &record;
      targetSeq = order;
      noted = note != nullptr;
    }
  }
  // An attempt after that payment whose outcome is not known may be the customer's real last
  // payment: reversing the one before it would refund the wrong customer. By order, never by clock.
  for (const LedgerEntry& e : state.entries)
    if (e.desk == desk && e.kind == OperationKind::Payment && e.seq > targetSeq &&
        (isOpen(e.state) || e.state == EntryState::GivenUp)) {
      failure = formatText(u"Исход последней операции на %lld ₸ неизвестен. Проверьте терминал: аварийная отмена "
                           u"не выполнена, чтобы не отменить другую оплату.",
                           e.amount);
      return false;
    }
  if (target && noted && !madeAtPress.count(targetSeq)) {
    failure = formatText(u"Пока выполнялась аварийная отмена, выяснилось, что последняя оплата на этой кассе — оплата "
                         u"на %lld ₸ (ссылочный номер %S), поэтому аварийная отмена не выполнена. Чтобы отменить эту "
                         u"оплату, нажмите аварийную отмену ещё раз; другую оплату отмените возвратом по её "
                         u"ссылочному номеру.",
                         target->amount, utf8ToWide(target->key));
    return false;
  }
  // A reversal of that payment already sent, whose outcome is not known: a second one could
  // return the money twice. Until the terminal tells (or, with no number to ask by, for good) the
  // cashier checks the terminal and reverses it there if it did not go through.
  if (target)
    if (const LedgerEntry* refund = openRefundOf(state, target->key, target->tx)) {
      failure = formatText(u"Отмена оплаты на %lld ₸ уже отправлена на терминал, но её исход неизвестен. Проверьте "
                           u"терминал: если отмена не прошла, отмените оплату на самом терминале.",
                           refund->amount);
      return false;
    }
  if (damaged && !noted) {
    bool any = false;
    for (const PaymentRecord& record : journal.records) any = any || !state.findPayment(record.key, record.tx, record.time);
    if (any) {
      failure =
          u"Записи драйвера о том, какая оплата на этой кассе была последней, повреждены, поэтому аварийная отмена "
          u"не выполнена, чтобы не отменить чужую оплату. Оформите возврат по ссылочному номеру оплаты.";
      return false;
    }
  }
  return true;
}

bool OperationRecovery::run(TerminalClient& client, const Desk& desk, LedgerEntry op, OperationResult& result,
                            PaymentOutputs& outputs, std::u16string& failure) {
  op.seq = 0;
  op.state = EntryState::Begun;
  op.desk = desk;
  op.time = env_.nowSeconds();
  op.localTime = localStamp(env_);
  op.owner = instance_;
  // Written, and flushed, before anything is sent: if the answer is lost or the process dies,
  // this entry is all that says the customer may have paid.
  int64_t seq = 0;
  Status written = holdInstance();
  if (written)
    written =
        ledger_.update([&op](LedgerState&, std::vector<LedgerEntry>& changed) { changed.push_back(op); }, true, &seq);
  if (!written || seq == 0) {
    env_.log(u"Не удалось записать файл операций " + ledger_.path() + u": операция не начата");
    failure = cannotWrite(env_, written);
    return false;
  }
  op.seq = seq;
  const bool refund = op.kind == OperationKind::Refund;
  OperationStart start = refund ? client.startRefund(op.amount, op.method, op.tx) : client.startPayment(op.amount);
  if (start.processId.empty()) {
    result = std::move(start.failure);
  } else {
    ledger_.update(moveIf(op.seq, EntryState::Begun,
                          [&start](LedgerEntry& x) {
                            x.state = EntryState::Started;
                            x.processId = start.processId;
                          }),
                   false);
    op.processId = start.processId;
    result = client.pollOperation(op.processId);
    if (refund && result.ok() && result.transactionId.empty()) result.transactionId = op.tx;
  }
  const EntryState ended = result.ok()                           ? EntryState::Succeeded
                           : result.outcome == Outcome::Unknown ? EntryState::Uncertain
                                                                : EntryState::Failed;
  if (ended != EntryState::Succeeded) {
    const std::string processId = op.processId;
    const OperationLedger::Change end = moveOwn(op.seq, [ended, &processId](LedgerEntry& x) {
      x.state = ended;
      x.processId = processId;
    });
    // Tried twice: left as it is, a certain failure would read as an unknown outcome later.
    if (!ledger_.update(end, false)) ledger_.update(end, false);
    if (ended == EntryState::Uncertain) env_.log(u"Исход неизвестен, операция сохранена для проверки: " + describe(op));
    return true;
  }
  // The money has moved. The one flush between the terminal's success and the answer: the entry
  // with everything the journal needs, so that a crash from here on ends in an announcement.
  if (!refund) fillPaymentOutputs(result, outputs);
  const int64_t now = env_.nowSeconds();
  LedgerEntry done;
  const OperationLedger::Change succeeded = [&](LedgerState& state, std::vector<LedgerEntry>& changed) {
        LedgerEntry* x = state.find(op.seq);
        if (!x || (x->state != EntryState::Begun && x->state != EntryState::Started)) return;
        x->state = EntryState::Succeeded;
        x->processId = result.processId;
        if (!refund) {
          x->reference = outputs.referenceKey;
          x->method = result.method;
          x->tx = result.transactionId;
          x->time = now;
          x->card = wideToUtf8(outputs.card);
          x->authorizationCode = result.authorizationCode;
        } else if (LedgerEntry* paid = paymentOf(state, x->reference, x->tx)) {
          paid->refunded += x->amount;
          changed.push_back(*paid);
        }
        done = *x;
        changed.push_back(*x);
      };
  // Tried twice; when the line still cannot be written this object remembers that it handed the
  // operation over and writes it at its next call, so that nobody takes it for unanswered.
  if (!ledger_.update(succeeded, true) && !ledger_.update(succeeded, true)) {
    env_.log(u"Не удалось обновить файл операций " + ledger_.path());
    unwritten_[op.seq] = done.seq ? done : op;
  }
  answering_ = op.seq;
  // A journal record whose line in the log says nothing of it would be taken for one made before
  // the log was kept, by any desk on the folder: it is written once the line is (repair).
  if (unwritten_.count(op.seq)) return true;
  PaymentJournal& journal = this->journal();
  if (refund) {
    PaymentRecord* payment = journal.findByKey(op.reference);
    // A payment the journal does not hold (made elsewhere, or before it) leaves it unwritten.
    if (!payment || payment->tx != op.tx) return true;
    payment->reversed = true;
  } else {
    journal.records.push_back(
        PaymentRecord{outputs.referenceKey, result.method, result.transactionId, op.amount, now, false, false});
  }
  if (!journal.save(false)) {
    env_.log(u"Журнал оплат не записан: " + DataLayout(env_).paymentsFile() +
             u". Операция сохранена в файле операций и будет записана в журнал позже.");
    return true;
  }
  if (!refund) markJournalled({op.seq});
  return true;
}

}  // namespace tavenor
