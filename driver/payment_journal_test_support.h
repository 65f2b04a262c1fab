// A private data directory per test, so that journal tests never touch a real payments.json.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <process.h>
#include <stdlib.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

#include "base/files.h"
#include "driver/payment_journal.h"

namespace tavenor {

class JournalFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
#ifdef _WIN32
    const int pid = _getpid();
#else
    const int pid = getpid();
#endif
    folder = std::filesystem::temp_directory_path() /
             ("tavenor-journal-" + std::to_string(pid) + "-" + std::to_string(stamp));
    std::filesystem::create_directories(folder);
#ifdef _WIN32
    _wputenv_s(L"TAVENOR_DATA", folder.wstring().c_str());
#else
    setenv("TAVENOR_DATA", folder.string().c_str(), 1);
#endif
    DataDirectory::resetForTest();
    file = folder / "payments.json";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string fileText() const {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void writeFile(const std::string& text) const {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }
  // What a freshly created driver object would find in the file.
  static std::vector<PaymentRecord> loadFresh() {
    PaymentJournal journal;
    journal.load();
    return journal.records;
  }

  std::filesystem::path folder;
  std::filesystem::path file;
};

inline bool operator==(const PaymentRecord& a, const PaymentRecord& b) {
  return a.key == b.key && a.method == b.method && a.tx == b.tx && a.amount == b.amount && a.time == b.time &&
         a.reversed == b.reversed;
}
inline void PrintTo(const PaymentRecord& r, std::ostream* out) {
  *out << '{' << r.key << ' ' << r.method << ' ' << r.tx << ' ' << r.amount << ' ' << r.time << ' ' << r.reversed << '}';
}

inline PaymentRecord payment(int n, int64_t time, bool reversed = false) {
  return PaymentRecord{"CARD" + std::to_string(n), "card", std::to_string(n), 100 + n, time, reversed};
}

inline std::vector<std::string> keysOf(const std::vector<PaymentRecord>& records) {
  std::vector<std::string> keys;
  for (const PaymentRecord& record : records) keys.push_back(record.key);
  return keys;
}

}  // namespace tavenor
