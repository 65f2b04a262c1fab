// The payment journal from arbitrary bytes in payments.json: loading never fails, and what was
// loaded survives a save and a second load: the newest records, ordered by time, each one as it
// was read (a payment reversed in any copy of it stays reversed), and a second round changes
// nothing more.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/data_layout.h"
#include "base/env.h"
#include "base/json.h"
#include "driver/payment_journal.h"
#include "fuzz/check.h"
#include "fuzz/temp_data.h"

namespace {

using tavenor::PaymentJournal;
using tavenor::PaymentRecord;

bool sameOperation(const PaymentRecord& a, const PaymentRecord& b) {
  return a.key == b.key && a.tx == b.tx && a.time == b.time && a.amount == b.amount;
}

bool sameRecord(const PaymentRecord& a, const PaymentRecord& b) {
  return sameOperation(a, b) && a.method == b.method && a.amount == b.amount && a.reversed == b.reversed;
}

bool sameRecords(const std::vector<PaymentRecord>& a, const std::vector<PaymentRecord>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameRecord);
}

std::vector<PaymentRecord> loadFile() {
  PaymentJournal journal(tavenor::fuzz::fuzzEnv());
  journal.load();
  FUZZ_CHECK(journal.loaded);
  return journal.records;
}

// What a save of records over a file holding the same records should leave.
int64_t throughDouble(int64_t value) {
  tavenor::JsonValue number;
  number.kind = tavenor::JsonValue::Number;
  number.number = static_cast<double>(value);
  return number.asInt(0);
}

std::vector<PaymentRecord> expectedAfterSave(const std::vector<PaymentRecord>& read) {
  std::vector<PaymentRecord> expected = read;
  for (PaymentRecord& record : expected) {
    for (const PaymentRecord& other : read)
      if (sameOperation(record, other)) record.reversed = record.reversed || other.reversed;
    // The file holds numbers that are read as doubles: an amount or time beyond 2^53 (far beyond
    // any real payment) comes back rounded to the nearest double, as every JSON number does.
    record.amount = throughDouble(record.amount);
    record.time = throughDouble(record.time);
  }
  return expected;  // in the file's order, never re-sorted
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavenor::fuzz::tempDataFolder();
  const std::u16string path = tavenor::DataLayout(tavenor::fuzz::fuzzEnv()).paymentsFile();
  FUZZ_CHECK(tavenor::fuzz::fuzzEnv().writeFile(path, std::string(reinterpret_cast<const char*>(data), size)));

  PaymentJournal journal(tavenor::fuzz::fuzzEnv());
  journal.load();
  const std::vector<PaymentRecord> read = journal.records;
  for (const PaymentRecord& record : read) FUZZ_CHECK(!record.key.empty());
  FUZZ_CHECK(journal.save());
  const std::vector<PaymentRecord> saved = loadFile();

  if (read.size() <= PaymentJournal::MaxRecords) {
    FUZZ_CHECK(sameRecords(saved, expectedAfterSave(read)));
  } else {
    // Trimmed: the last of them in the file's order.
    FUZZ_CHECK(saved.size() == PaymentJournal::MaxRecords);
    const std::vector<PaymentRecord> kept(read.end() - PaymentJournal::MaxRecords, read.end());
    const std::vector<PaymentRecord> expected = expectedAfterSave(kept);
    for (size_t k = 0; k < saved.size(); ++k) FUZZ_CHECK(sameOperation(saved[k], expected[k]));
  }

  PaymentJournal again(tavenor::fuzz::fuzzEnv());
  again.load();
  FUZZ_CHECK(again.save());
  FUZZ_CHECK(sameRecords(loadFile(), saved));
  return 0;
}
