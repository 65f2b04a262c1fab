// The operations log (operations.log in the data directory): the durable story of every card
// operation the driver starts, beyond the payment journal, whose format is fixed.
//
// The file is append-only: one line per change, each line the whole entry as it stands after the
// change (JSON, no white space, "\n" at the end). A reader folds the lines in order, the last
// line of an entry winning. Appending one line is the cheapest durable write there is (one flush
// of the data, no rename, no folder flush), which is what keeps a payment's wait on the disk short:
// see OperationRecovery for which lines are flushed and which ride along unflushed.
//
// - A process killed in the middle of an append leaves a torn last line: it is ignored, and the
//   next writer starts on a new line.
// - A file that holds nothing readable, or has grown past MaxFileBytes, is not ours to trust: it
//   is moved aside (operations.log.damaged-<time>) and never overwritten; a marker line in the new
//   file remembers that the history before it is gone.
// - The file is compacted (rewritten with what is still needed) when it passes CompactBytes.
//
// Every append and every compaction happens under the log's lock (operations.log.lock), so that
// a writer reads the entries, decides and appends without another writer in between: this is
// what makes claiming a found payment atomic across windows and PCs sharing the folder.
//
// Not thread-safe within one object; the lock orders processes and objects alike.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/env.h"

namespace tavenor {

// The terminal an operation went to and the cash name it went under: one cash desk.
struct Desk {
  std::string terminal;  // host:port
  std::string cashName;  // the name the terminal knows the cash desk by
  bool operator==(const Desk& other) const { return terminal == other.terminal && cashName == other.cashName; }
  bool operator!=(const Desk& other) const { return !(*this == other); }
};

// What an operation is; written in the file as "payment" or "refund".
enum class OperationKind { Payment, Refund };

// Where an entry stands. The state machine, who moves an entry and on what evidence, is written
// in operation_recovery.h.
enum class EntryState {
  Begun,      // written before the start request
  Started,    // the terminal accepted it: processId known
  Uncertain,  // its call ended without knowing the outcome; the platform got false
  Succeeded,  // its call saw success and is handing it to the platform
  Handed,     // the platform got it (its call returned and the next call came)
  Found,      // the terminal reports success, and the platform never got it
  Announced,  // a found operation the cashier has been told about
  Failed,     // the terminal reports it failed, or it never started
  GivenUp,    // asked about long enough without an answer; kept for support only
};

const char* stateName(EntryState state);

struct LedgerEntry {
  int64_t seq = 0;  // order of attempts across the file
  OperationKind kind = OperationKind::Payment;
  EntryState state = EntryState::Begun;
  int64_t amount = 0;     // whole tenge
  std::string method;     // payment: as the terminal reported it; refund: the refunded payment's
  std::string tx;         // payment: its transaction; refund: the refunded payment's transaction
  std::string reference;  // payment: its reference number; refund: the refunded payment's
  std::string processId;  // empty until the terminal accepted it
  int64_t time = 0;       // calendar seconds of the attempt
  std::string localTime;  // the attempt's local time as the cashier reads it ("16.12 14:05")
  Desk desk;
  std::string owner;        // the driver object that sent it (its instance name)
  std::string announcedTo;  // Announced: the driver object whose cashier was told
  int64_t refunded = 0;     // payment: whole tenge refunded through the driver so far
  int32_t asks = 0;         // how often the terminal was asked about it without an answer
  int32_t announcements = 0;  // how often a cashier was told of it as found
  bool warned = false;      // a cashier has been refused once because of it
  std::string warnedTo;     // the driver objects whose cashiers were refused, space-separated
  bool ambiguous = false;   // Found: its own call may have handed it to the platform already
  bool journalled = false;  // payment: its record reached payments.json (later trimmed, maybe)
  std::string card;         // payment: what the platform gets for it
  std::string authorizationCode;
};

// The history before a damaged file was moved aside is gone: recorded as the first line.
struct DamageMarker {
  std::string movedTo;  // the file name the damaged file was given
  int64_t time = 0;
  bool told = false;  // the cashier has been told once
};

struct LedgerState {
  std::vector<LedgerEntry> entries;  // by seq, oldest first; one per operation
  std::vector<DamageMarker> damage;
  int64_t lastSeq = 0;
  bool endsTorn = false;  // the file's last line is incomplete
  size_t bytes = 0;       // the file's size when read

  LedgerEntry* find(int64_t seq);
  // The payment entry behind a journal record (reference, transaction and attempt time).
  LedgerEntry* findPayment(const std::string& reference, const std::string& tx, int64_t time);
};

class OperationLedger {
 public:
  // A file past this is compacted at the next append.
  static constexpr size_t CompactBytes = 256 * 1024;
  // Far beyond anything compaction leaves: such a file is not read and is moved aside.
  static constexpr size_t MaxFileBytes = 4 * 1024 * 1024;
  // Finished payments kept through a compaction (the journal keeps 200).
  static constexpr size_t KeptPayments = 400;
  static constexpr size_t KeptGivenUp = 50;

  explicit OperationLedger(Env& env) : env_(env) {}

  // The entries as they stand (no lock; an append in flight is read up to its last whole line).
  LedgerState read();

  // Under the log's lock: reads the entries, lets change decide, and appends each entry it
  // returns in `changed` (and a damage marker it changed). sync: flush before returning, for a
  // line that must outlive a power cut before the caller goes on. Fails (with the reason) when the
  // lock could not be had or the file not written; nothing was appended then (a torn line at most).
  using Change = std::function<void(LedgerState& state, std::vector<LedgerEntry>& changed)>;
  // assigned: the seq given to the last new entry (one appended with seq 0).
  Status update(const Change& change, bool sync, int64_t* assigned = nullptr);

  // The line of an entry, and an entry of a line (false: not an entry line).
  static std::string format(const LedgerEntry& entry);
  static std::string format(const DamageMarker& marker);
  static bool parseLine(const std::string& line, LedgerState& state);
  // The whole text of a file; false when it is damaged (see above).
  static bool parse(const std::string& text, LedgerState& state);

  std::u16string path() const;

 private:
  // Reads and, when the file is damaged, moves it aside (under the lock).
  LedgerState readLocked(bool& readable);
  void moveAside(const std::string& bytes, LedgerState& state);
  bool compact(const LedgerState& state);
  void importOldFile(LedgerState& state);

  static bool parseFrom(const std::string& text, size_t begin, LedgerState& state, size_t& readable,
                        size_t& unreadable);
  // parse() that keeps what it read, so that the next read of a file that has only grown reads
  // just the new lines.
  bool parseCached(const std::string& text, LedgerState& state);

  struct Cache {
    std::string text;
    LedgerState state;
    size_t readable = 0, unreadable = 0;
  };
  Env& env_;
  Cache cache_;
  bool cached_ = false;
};

}  // namespace tavenor
