// PaymentJournal::save of a full journal (200 records) into the data directory on disk, flush
// included, against the least any safe replacement of the same bytes costs: write a temporary
// file, fsync it, rename it over the old one; and that with the folder's fsync after the rename,
// which makes the rename itself durable, as the journal does.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base/text.h"
#include "bench/bench.h"
#include "driver/payment_journal.h"

namespace tavenor::bench {

namespace {

PaymentJournal fullJournal(Env& env) {
  PaymentJournal journal(env);
  journal.loaded = true;
  for (size_t k = 0; k < PaymentJournal::MaxRecords; ++k) {
    PaymentRecord record;
    record.tx = std::to_string(48213000 + k);
    record.method = k % 3 == 0 ? "qr" : "card";
    record.key = (k % 3 == 0 ? "QR" : "CARD") + record.tx;
    record.amount = 1500 + static_cast<int64_t>(k);
    record.time = 1797400000 + static_cast<int64_t>(k) * 60;
    record.reversed = k % 17 == 0;
    journal.records.push_back(record);
  }
  return journal;
}

void journalSave(benchmark::State& state) {
  DataFolder folder;
  PaymentJournal journal = fullJournal(folder);
  for (auto _ : state) {
    if (!journal.save()) {
      state.SkipWithError("save failed");
      break;
    }
  }
}

void bareReplace(benchmark::State& state, bool syncFolder) {
  DataFolder folder;
  PaymentJournal journal = fullJournal(folder);
  if (!journal.save()) {
    state.SkipWithError("save failed");
    return;
  }
  std::ifstream saved(wideToUtf8(DataLayout(folder).paymentsFile()), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  const std::string file = folder.path() + "/bare.json";
  const std::string temporary = file + ".tmp";
  for (auto _ : state) {
    const int handle = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written =
        handle >= 0 && write(handle, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && fsync(handle) == 0;
    if (handle >= 0) close(handle);
    if (!written || rename(temporary.c_str(), file.c_str()) != 0) {
      state.SkipWithError("write");
      break;
    }
    if (syncFolder) {
      const int folderHandle = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folderHandle < 0 || fsync(folderHandle) != 0) state.SkipWithError("folder fsync");
      if (folderHandle >= 0) close(folderHandle);
    }
  }
  state.counters["bytes"] = double(bytes.size());
}

}  // namespace

BENCHMARK_CAPTURE(bareReplace, file, false)->Name("journal-save-200/bare-write-fsync-rename")->UseRealTime();
BENCHMARK_CAPTURE(bareReplace, folder, true)
    ->Name("journal-save-200/bare-write-fsync-rename-fsync-folder")
    ->UseRealTime();
BENCHMARK(journalSave)->Name("journal-save-200/tavenor-PaymentJournal::save")->UseRealTime();

}  // namespace tavenor::bench
