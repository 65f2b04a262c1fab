// The payment journal: every payment made through the driver, keyed by the reference number the
// platform keeps, so that a refund without an amount and an emergency cancel can find what was
// paid. Lives in the driver object and in payments.json in the data directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_layout.h"
#include "base/env.h"

namespace tavenor {

struct PaymentRecord {
  std::string key;     // reference number given to the platform, e.g. CARD123456
  std::string method;  // "card", "qr" or "alaqan", as the terminal reported it
  std::string tx;      // the terminal's transaction identifier
  int64_t amount = 0;  // whole tenge
  int64_t time = 0;    // calendar seconds of the payment
  bool reversed = false;
  // Not in the file: the record was read from the file or written there by a save of this journal.
  // A record without it is new, and the next save appends it.
  bool stored = false;
};

// Not thread-safe: used from one driver call at a time. Several journals (driver objects, or
// processes) may share the file; each keeps its own list in memory.
class PaymentJournal {
 public:
  static constexpr size_t MaxRecords = 200;
  // 200 records of the largest values the terminal client accepts fit many times over; a larger
  // file is not a journal of ours and is not read (reading it would stall the cash desk).
  static constexpr size_t MaxFileBytes = 4 * 1024 * 1024;

  // The file is env's payments file; env must outlive the journal.
  explicit PaymentJournal(Env& env) : env_(env) {}

  std::vector<PaymentRecord> records;  // oldest first, newest last
  bool loaded = false;

  // Reads the file into records on the first call only; a missing or unreadable file leaves the
  // journal as it is (and is not tried again). A damaged file (not a journal, or past
  // MaxFileBytes) is never overwritten: it is kept as payments.json.damaged-<time> and logged.
  void load();
  // Takes in what other journals wrote to the file since (another window of the cash desk pays
  // meanwhile): the file's records in its order, a reversal made here staying, then this journal's
  // records not written yet. A file that cannot be read or parsed changes nothing.
  void refresh();
  // Trims records to the newest MaxRecords and rewrites the file: the file's records in the file's
  // order (another journal may have appended to it since we loaded), a payment reversed through
  // either journal staying reversed, followed by the records this journal appended and has not
  // written yet, in the order they were made; trimmed again. The order is the order payments
  // were made in, never the wall clock's, which the cash desk's user may set back or forward. A
  // file that cannot be parsed is first kept aside as load() keeps it, then replaced by this list. False when the file could
  // not be written: nothing is lost from memory, and the next save writes it all. flush false:
  // written without flushing, for a journal whose payments the operations log also keeps.
  bool save(bool flush = true);
  // The newest record whose key equals reference byte for byte; nullptr when there is none.
  PaymentRecord* findByKey(std::string_view reference);

  std::u16string filePath() const { return DataLayout(env_).paymentsFile(); }

 private:
  // Keeps a damaged file's bytes under a new name and logs it.
  void keepAside(const std::string& bytes);

  Env& env_;
};

}  // namespace tavenor
