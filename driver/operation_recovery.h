// Recovery of card operations whose outcome the platform did not learn: the operations log, the
// hand-over of found payments to the platform, and the payment journal kept as a view of both.
//
// Principles. A terminal operation is handed to the platform at most once. Nothing is decided
// silently: an operation the terminal carried out and the platform never received is announced
// to the cashier, who decides what becomes of it. The driver never guesses from amounts or
// clocks, and no entry in any state keeps a cash desk from paying for more than one refused press.
//
// States of an entry (operation_ledger.h), who moves it and on what evidence:
//
//   Begun      written (flushed) by the owner before the start request.
//              owner: Started on a processId; Failed when the terminal refused or nothing was
//              sent; Uncertain when no answer came.
//              anyone, once the owner is dead: Uncertain (it was never answered).
//   Started    owner: Succeeded, Failed (declined), Uncertain (time-out, lost link, unreadable).
//              anyone, once the owner is dead: asked like Uncertain.
//   Uncertain  the platform got false. anyone: asks the terminal: Found on success, Failed on a
//              decline; otherwise it stays (asks counted). Without a processId it cannot be asked.
//   Succeeded  written (flushed) by the owner between the terminal's success and its answer to
//              the platform; the journal is written then too.
//              owner, at its next call or when it is destroyed (the answer was delivered): Handed.
//              anyone, once the owner is dead without that: Found, ambiguous (the platform may or
//              may not have the answer; only the cashier can tell).
//   Found      anyone, at the next card operation of its cash desk, under the log's lock:
//              Announced to that driver object; the cashier's call is refused with the text.
//   Announced  the announcing object, on its very next card operation, when it is a payment of
//              the same amount (a refund of the same reference and amount): Succeeded, owned by
//              that object, and the platform gets it without a new charge; from there as above.
//              Ambiguous ones are never handed over. Otherwise it stays journalled as it is;
//              emergency cancel or a refund may reverse it.
//              anyone, once the announcing object is dead (its window crashed before the cashier
//              could answer): Found again. An object closed normally with an announcement not
//              taken up clears announcedTo, and the entry stays Announced.
//   GivenUp    an Uncertain entry without a processId once its cashier was told and a later
//              payment of its desk went through; one with a processId after 30 asks without an answer
//              and a day on the calendar (both: a clock jump alone never gives up). Not asked
//              again; kept for support.
//   Handed, Failed, GivenUp are ends.
//
// Refusals before a payment: an announcement first (one at a time); then an open payment of the
// desk the terminal reports as running refuses every press (the terminal would refuse too); one
// it cannot tell about, one never answered, or one another live window is sending refuses one
// press per window. Before a refund: any open refund of the same payment refuses every press
// (two could return the money twice), and counts against what remains until the terminal tells.
// Emergency cancel takes the desk's newest payment by seq and refuses while a later attempt or
// a reversal of that payment is open, and when the newest became known only while it asked the
// terminal (not the payment the cashier meant). A journal record is written only once the log
// ties it to its desk: a record the log knows nothing of is taken for one made before the log.
//
// Liveness of an owner is a lock it holds for its whole life (instance-<name>.lock), which the
// OS releases when the process dies; process ids are never trusted. A payment whose record
// reached payments.json is marked journalled in the log: a full journal's trimmed records are
// never written back, a lost one always is.
//
// Disk cost of a payment: the Begun line and the Succeeded line are flushed (two flushes, one
// between the terminal's success and the answer); every other line and the journal are written
// without a flush, and the journal is rebuilt from the log's entries when a crash lost it.
//
// Not thread-safe: one driver object, one call at a time. Objects and processes sharing the data
// folder meet only in the files, under the log's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/env.h"
#include "driver/operation_ledger.h"
#include "driver/payment_journal.h"

namespace tavenor {

class TerminalClient;
struct OperationResult;
struct PaymentOutputs;

class OperationRecovery {
 public:
  // What to do with a card operation the cashier asked for.
  enum class Decision {
    Go,      // send it to the terminal
    Refuse,  // refuse it; the text says why and what to do
    Handed,  // a found operation was handed over instead; the outputs hold it
  };

  explicit OperationRecovery(Env& env);
  // The answer to the last call has been delivered: an operation it handed over becomes Handed.
  ~OperationRecovery();
  OperationRecovery(const OperationRecovery&) = delete;
  OperationRecovery& operator=(const OperationRecovery&) = delete;

  // The journal view, loaded and repaired from the log on first use.
  PaymentJournal& journal();
  // Every platform call starts here: the previous call's answer was delivered.
  void callBegins();

  // Before a payment at desk: the desk's open operations are asked about and decided on.
  Decision beforePayment(TerminalClient& client, const Desk& desk, int64_t amount, PaymentOutputs& outputs,
                         std::u16string& failure);
  // Before a refund of the payment `reference` (method and tx parsed from it). requested 0: what
  // remains of the payment. On Go, amount holds what to refund.
  Decision beforeRefund(TerminalClient& client, const Desk& desk, const std::string& reference, int64_t requested,
                        int64_t& amount, PaymentOutputs& outputs, std::u16string& failure);
  // The payment an emergency cancel reverses: the newest one made at this desk. False with the
  // refusal in failure when there is none, or a later attempt is unresolved, or it cannot be told.
  bool emergencyTarget(TerminalClient& client, const Desk& desk, PaymentRecord*& target, std::u16string& failure);
  // DeviceTest: only the asking.
  void resolve(TerminalClient& client, const Desk& desk);

  // Sends a payment (op.kind Payment, op.amount) or a refund (also method, tx, reference of the
  // refunded payment) with its entry: written before the start request, followed to its end.
  // False with failure set when the entry could not be written (nothing sent). Otherwise true and
  // result holds the outcome; on success the journal holds it and outputs (payment) are filled.
  bool run(TerminalClient& client, const Desk& desk, LedgerEntry op, OperationResult& result, PaymentOutputs& outputs,
           std::u16string& failure);

  const std::string& instance() const { return instance_; }

 private:
  struct Asked;
  std::vector<Asked> ask(TerminalClient& client, const Desk& desk, const std::string& refundOf);
  bool ownerAlive(const std::string& owner);
  bool tellDamageOrAnnounce(LedgerState& state, std::vector<LedgerEntry>& changed, const Desk& desk,
                            std::u16string& failure);
  Status holdInstance();
  void repairJournal(const LedgerState& state);
  // The payments whose records reached the journal file: never repaired again (once trimmed).
  void markJournalled(const std::vector<int64_t>& seqs);
  void journalFound(const LedgerEntry& entry);
  void markAnswered();

  Env& env_;
  OperationLedger ledger_;
  PaymentJournal journal_;
  std::string instance_;
  std::unique_ptr<FileLock> alive_;  // held for the object's life once it has sent anything
  int64_t answering_ = 0;            // an entry this object handed to the platform in its last call
  int64_t armed_ = 0;                // an entry announced to this object's cashier by its last card call
  // What a press must be to take that entry over: a failed press of exactly that kept it open.
  OperationKind armedKind_ = OperationKind::Payment;
  int64_t armedAmount_ = 0;
  std::string armedReference_;
  bool journalFresh_ = false;  // read again from its file in this call
  // Entries the terminal declined in this call: failed whether or not the log could say so.
  std::set<int64_t> declined_;
  // Operations handed over whose Succeeded line could not be written, as that line would be.
  std::map<int64_t, LedgerEntry> unwritten_;

};

}  // namespace tavenor
