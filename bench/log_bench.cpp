// One driver log line, against the bare system calls it cannot do without (open for append, one
// write, close) for a line of the same bytes in the same folder. The data directory is a private
// temporary folder for the duration of the run.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "bench/bench.h"

namespace tavenor::bench {

namespace {

const char16_t LineText[] =
    u"Оплата картой: сумма 1500.00, ответ терминала SUCCESS, processId 7f3c2a91-0d4e-4b6a";

class LogFolder {
 public:
  LogFolder() {
    char pattern[] = "/tmp/tavenor-bench-XXXXXX";
    path_ = mkdtemp(pattern);
    setenv("TAVENOR_DATA", path_.c_str(), 1);
    DataDirectory::resetForTest();
    setLogSwitch(true);
  }
  ~LogFolder() {
    setLogSwitch(false);
    unsetenv("TAVENOR_DATA");
    DataDirectory::resetForTest();
    std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void driverLogLine(benchmark::State& state) {
  LogFolder folder;
  for (auto _ : state) DriverLog::write(LineText);
}

void bareAppend(benchmark::State& state) {
  LogFolder folder;
  const std::string bytes = "12:34:56.789 " + wideToUtf8(LineText) + "\r\n";
  const std::string file = folder.path() + "/bare.log";
  for (auto _ : state) {
    const int handle = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (handle < 0 || write(handle, bytes.data(), bytes.size()) < 0) state.SkipWithError("write");
    close(handle);
  }
}

}  // namespace

BENCHMARK(bareAppend)->Name("logline/bare-open-append-close");
BENCHMARK(driverLogLine)->Name("logline/tavenor-DriverLog::write");

}  // namespace tavenor::bench
