// One driver log line, against the bare system calls it cannot do without (open for append, one
// write, close) for a line of the same bytes in the same folder.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "base/log.h"
#include "base/text.h"
#include "bench/bench.h"

namespace tavenor::bench {

namespace {

const char16_t LineText[] = u"Оплата картой: сумма 1500.00, ответ терминала SUCCESS, processId 7f3c2a91-0d4e-4b6a";

void driverLogLine(benchmark::State& state) {
  DataFolder folder;
  for (auto _ : state) folder.log(LineText);
}

void bareAppend(benchmark::State& state) {
  DataFolder folder;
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
BENCHMARK(driverLogLine)->Name("logline/tavenor-Env::log");

}  // namespace tavenor::bench
