// The operations file (operations.json in the data directory): what the driver knows about its
// card operations beyond the payment journal, whose format is fixed.
//
// - Pending operations: written before a payment or refund is sent to the terminal and removed
//   once its outcome is known, so that an operation whose answer was lost, which outlived its
//   time-out, or whose process died while polling is asked about again later instead of being
//   forgotten while the customer's money moved.
// - Record notes: for each journalled payment, the terminal and cash name it was made through,
//   the order in which it was made, how much of it has been refunded, and whether it was found
//   after the fact and not yet handed to the platform.
//
// Every change is a locked read-modify-write of the whole file (several driver objects and
// processes share it), so nothing is cached between calls. Not thread-safe within one object:
// used from one driver call at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/env.h"

namespace tavenor {

// The terminal an operation went to and the cash name it went under: one cash desk.
struct Desk {
  std::string terminal;  // host:port
  std::string cashName;  // the name the terminal knows the cash desk by
  bool operator==(const Desk& other) const { return terminal == other.terminal && cashName == other.cashName; }
};

// What an operation is; written in the file as "payment" or "refund".
enum class OperationKind { Payment, Refund };

struct PendingOperation {
  int64_t seq = 0;  // order of attempts across the file, given when it is written
  OperationKind kind = OperationKind::Payment;
  int64_t amount = 0;  // whole tenge
  std::string method;  // refund: the payment's method and transaction identifier
  std::string tx;
  std::string reference;  // refund: the reference number of the payment being refunded
  std::string processId;  // empty until the terminal accepted it (or when its answer was lost)
  int64_t time = 0;       // calendar seconds of the attempt
  Desk desk;
  uint32_t owner = 0;     // the process that sent it and may still be following it
  bool warned = false;    // the cashier has been told that its outcome is unknown
  bool reported = false;  // the platform already got its success; it only waits for the journal
};

struct RecordNote {
  int64_t seq = 0;  // the attempt's order; notes of later payments have larger ones
  std::string key;  // the journal record: reference number, transaction and time
  std::string tx;
  int64_t time = 0;
  Desk desk;
  std::string processId;
  int64_t amount = 0;      // whole tenge paid
  int64_t refunded = 0;    // whole tenge refunded through the driver so far
  bool unclaimed = false;  // a payment found after an uncertain outcome, not yet given to the platform
  std::string card;        // for an unclaimed payment: what the platform gets for it
  std::string authorizationCode;
};

struct LedgerState {
  int64_t lastSeq = 0;
  std::vector<PendingOperation> pending;  // oldest attempt first
  std::vector<RecordNote> notes;          // oldest first

  RecordNote* findNote(const std::string& key, const std::string& tx, int64_t time);
};

class OperationLedger {
 public:
  // Notes kept: more than the journal's records, so that a note outlives its record.
  static constexpr size_t MaxNotes = 400;

  // The file's contents (env's operations file); empty when it is missing or damaged.
  static LedgerState read(Env& env);
  // Applies change to the current contents under the file's lock and writes them back. change may
  // run more than once (after a race with another writer) and must touch only the state it gets.
  // False when the file could not be written; it is then unchanged.
  static bool update(Env& env, const std::function<void(LedgerState&)>& change);

  // The file's text for a state, and the state of a text (false: not an operations file).
  static std::string format(const LedgerState& state);
  static bool parse(const std::string& text, LedgerState& state);
};

}  // namespace tavenor
