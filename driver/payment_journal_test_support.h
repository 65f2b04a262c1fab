// A private data folder per test, so that journal tests never touch a real payments.json.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing/test_env.h"
#include "driver/payment_journal.h"

namespace tavenor {

class JournalFolder : public ::testing::Test {
 protected:
  std::string fileText() const { return testing_support::fileBytes(file); }
  // The temporary stream closes at the end of the statement, so the bytes can be read by the next
  // one. It bypasses the journal's merge and replaces whatever was there.
  void writeFile(const std::string& text) const { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; }
  // What a freshly created driver object would find in the file.
  std::vector<PaymentRecord> loadFresh() {
    PaymentJournal journal(env);
    journal.load();
    return journal.records;
  }

  // Must stay declared before folder and file, whose initialisers use it.
  testing_support::TestEnv env;
  const std::filesystem::path& folder = env.folder.fsPath();
  const std::filesystem::path file = env.file(u"payments.json");
};

// Leaves out stored, which is not in the file and differs between a loaded record and one built by
// hand.
inline bool operator==(const PaymentRecord& a, const PaymentRecord& b) {
  return a.key == b.key && a.method == b.method && a.tx == b.tx && a.amount == b.amount && a.time == b.time &&
         a.reversed == b.reversed;
}
// Found by GoogleTest through the record's namespace, so a failed comparison shows fields instead
// of raw bytes.
inline void PrintTo(const PaymentRecord& r, std::ostream* out) {
  *out << '{' << r.key << ' ' << r.method << ' ' << r.tx << ' ' << r.amount << ' ' << r.time << ' ' << r.reversed
       << '}';
}

// The same n and time give the same operation to a merge; another time with the same n gives a
// second payment under one key.
inline PaymentRecord payment(int n, int64_t time, bool reversed = false) {
  return PaymentRecord{"CARD" + std::to_string(n), "card", std::to_string(n), 100 + n, time, reversed};
}

inline std::vector<std::string> keysOf(const std::vector<PaymentRecord>& records) {
  std::vector<std::string> keys;
  for (const PaymentRecord& record : records) keys.push_back(record.key);
  return keys;
}

}  // namespace tavenor
