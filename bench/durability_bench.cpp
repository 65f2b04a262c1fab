// What the driver's durability costs one card payment on a slow disk: a PosDriver pays against an
// instant terminal (in process, behind the Env's exchange; every payment approved at the first
// status request) while an Env around the real machine counts every flush of storage and sleeps
// a set time for each, as an old cash desk's disk makes a caller wait.
//
// A flush is what the storage calls promise to have on the disk when they return: a durable
// replace (updateFile) flushes the temporary file and the folder, 2 flushes; a flushed record
// append (appendRecord with flush) 1; an unflushed append or replace (updateFileUnflushed) none,
// and those are counted apart as unflushed writes. The sleep comes on top of the real flush.
//
// Each iteration is one platform call: the call's beginning (beginCall, where the answer to the
// previous call is known to have reached the platform) and payByCard. One payment before the
// timed ones registers with the terminal and creates the files. Counters, per payment:
//   flushes        all of them;
//   after_success  those made after the terminal's status reply that reported success and before
//                  payByCard returned: the wait the cashier sees after the terminal has approved;
//   at_call_start  those made by the call's beginning, before payByCard;
//   unflushed      unflushed writes.
// The same run at 0 ms per flush gives the time without the added wait; the program prints both
// and their difference at the end, with the flushes of the last payment in order.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/scripted_terminal.h"
#include "base/testing/test_env.h"
#include "base/text.h"
#include "bench/bench.h"
#include "driver/pos_driver.h"

namespace tavenor::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Where in a call a write happened.
enum Phase { CallStart, BeforeSuccess, AfterSuccess, PhaseCount };
const char* const PhaseNames[PhaseCount] = {"call start", "before success", "after success"};

struct Write {
  Phase phase;
  std::string call;  // the Env call and how many flushes it made
  std::string file;  // the file's name, without the folder
};

// The real machine with a private data folder, a flush that costs flushMs more than it does, and
// a tally of what was written in which phase of the current call.
class SlowDiskEnv : public testing_support::TestEnv {
 public:
  explicit SlowDiskEnv(unsigned flushMs) : flushMs_(flushMs) {}

  Status updateFile(const std::u16string& path, const FileUpdate& update) override {
    const Status done = TestEnv::updateFile(path, update);
    flushed(2, "updateFile", path);
    return done;
  }
  Status appendRecord(const std::u16string& path, const std::string& bytes, bool flush) override {
    const Status done = TestEnv::appendRecord(path, bytes, flush);
    if (flush) {
      flushed(1, "appendRecord", path);
    } else {
      unflushedWrite("appendRecord unflushed", path);
    }
    return done;
  }
  Status updateFileUnflushed(const std::u16string& path, const FileUpdate& update) override {
    const Status done = TestEnv::updateFileUnflushed(path, update);
    unflushedWrite("updateFileUnflushed", path);
    return done;
  }

  Phase phase = CallStart;
  unsigned flushes[PhaseCount] = {};
  unsigned unflushed = 0;
  std::vector<Write> writes;  // of the current call

 private:
  void flushed(unsigned count, const char* call, const std::u16string& path) {
    flushes[phase] += count;
    writes.push_back({phase, std::string(call) + " (" + std::to_string(count) + ")", fileName(path)});
    if (flushMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(count * flushMs_));
  }
  void unflushedWrite(const char* call, const std::u16string& path) {
    ++unflushed;
    writes.push_back({phase, std::string(call) + " (0)", fileName(path)});
  }
  static std::string fileName(const std::u16string& path) {
    const std::string name = wideToUtf8(path);
    return name.substr(name.find_last_of('/') + 1);
  }

  unsigned flushMs_;
};

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

HttpResult answer(const std::string& data) {
  return testing_support::reply(R"({"statusCode":0,"errorText":"","data":{)" + data + "}}");
}

// A terminal that approves every payment at its first status request, each with its own process
// and transaction number. The reply that reports success moves env into the after-success phase.
struct InstantTerminal : testing_support::ScriptedTerminal {
  explicit InstantTerminal(SlowDiskEnv& env) {
    handler = [this, &env](const HttpRequest& request) {
      const std::string& target = request.pathAndQuery;
      if (startsWith(target, "/v2/register")) return answer(R"("accessToken":"a1","refreshToken":"r1")");
      if (startsWith(target, "/v2/deviceinfo"))
        return answer(R"("serialNumber":"BENCH0001","model":"bench","softwareVersion":"1.0")");
      if (startsWith(target, "/v2/payment")) return answer(R"("processId":"p)" + std::to_string(++started) + "\"");
      if (startsWith(target, "/v2/status?processId=p")) {
        const std::string n = target.substr(target.find("=p") + 2);
        env.phase = AfterSuccess;
        return answer(R"("status":"success","transactionId":"T)" + n +
                      R"(","chequeInfo":{"method":"card","cardMask":"4400****1111","authorizationCode":"A)" + n +
                      "\"}");
      }
      return testing_support::refused();
    };
  }
  unsigned started = 0;
};

struct Figures {
  std::vector<double> msPerPayment;  // one per run (repetition)
  double flushes = 0, afterSuccess = 0, atCallStart = 0, unflushed = 0;
  std::vector<Write> lastPayment;
};

unsigned flushCost = 20;
Figures figures[2];  // at 0 ms per flush, at flushCost

void cardPayment(benchmark::State& state, unsigned flushMs) {
  SlowDiskEnv env(flushMs);
  InstantTerminal terminal(env);
  env.exchange = [&terminal](const HttpRequest& request) {
    HttpResult result = terminal.exchange(request);
    terminal.requests.clear();  // only the count of payments is kept
    return result;
  };
  PosDriver driver(env);
  driver.setParameter(u"Address", u"http://127.0.0.1:8080");
  driver.setParameter(u"CashName", u"BENCH");
  driver.setParameter(u"PollIntervalMs", u"1");
  PaymentOutputs outputs;
  driver.beginCall();
  if (!driver.payByCard(1000, outputs)) {
    state.SkipWithError(("warm-up payment failed: " + wideToUtf8(driver.lastError())).c_str());
    return;
  }

  unsigned totals[PhaseCount] = {};
  const unsigned unflushedBefore = env.unflushed;
  const unsigned startedBefore = terminal.started;
  Clock::duration spent{};
  int64_t amount = 1500;
  for (auto _ : state) {
    for (unsigned& count : env.flushes) count = 0;
    env.writes.clear();
    env.phase = CallStart;
    const auto begun = Clock::now();
    driver.beginCall();
    env.phase = BeforeSuccess;
    const bool paid = driver.payByCard(double(amount++), outputs);
    spent += Clock::now() - begun;
    if (!paid || env.phase != AfterSuccess) {
      state.SkipWithError(("payment failed: " + wideToUtf8(driver.lastError())).c_str());
      break;
    }
    for (int phase = 0; phase < PhaseCount; ++phase) totals[phase] += env.flushes[phase];
  }
  const double payments = double(state.iterations());
  if (terminal.started - startedBefore != state.iterations()) state.SkipWithError("not one payment per call");

  Figures& mine = figures[flushMs == 0 ? 0 : 1];
  mine.msPerPayment.push_back(std::chrono::duration<double, std::milli>(spent).count() / payments);
  mine.flushes = (totals[CallStart] + totals[BeforeSuccess] + totals[AfterSuccess]) / payments;
  mine.afterSuccess = totals[AfterSuccess] / payments;
  mine.atCallStart = totals[CallStart] / payments;
  mine.unflushed = (env.unflushed - unflushedBefore) / payments;
  mine.lastPayment = env.writes;

  state.counters["flushes"] = mine.flushes;
  state.counters["after_success"] = mine.afterSuccess;
  state.counters["at_call_start"] = mine.atCallStart;
  state.counters["unflushed"] = mine.unflushed;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

void registerDurabilityBenchmarks(const BenchOptions& options) {
  flushCost = options.flushMs;
  for (const unsigned cost : {0u, flushCost}) {
    // A group each: the summary's "faster" columns compare competitors, not two disks.
    benchmark::RegisterBenchmark(("card-payment-flush-" + std::to_string(cost) + "ms/tavenor").c_str(), cardPayment,
                                 cost)
        ->Iterations(50)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    if (flushCost == 0) break;
  }
}

void reportDurability() {
  const Figures& slow = figures[flushCost == 0 ? 0 : 1];
  if (slow.msPerPayment.empty()) return;
  std::printf("\ncard payment against an instant terminal, per payment (median of %zu run(s) of 50):\n",
              slow.msPerPayment.size());
  std::printf("  flushes %.2f, of them after the terminal's success %.2f, at the call's start %.2f; unflushed writes %.2f\n",
              slow.flushes, slow.afterSuccess, slow.atCallStart, slow.unflushed);
  const double at0 = median(figures[0].msPerPayment), atCost = median(slow.msPerPayment);
  if (!figures[0].msPerPayment.empty() && flushCost > 0) {
    std::printf("  %.1f ms at 0 ms per flush, %.1f ms at %u ms per flush: %.1f ms added\n", at0, atCost, flushCost,
                atCost - at0);
  }
  std::printf("  the last payment's writes (flushes in brackets):\n");
  for (const Write& write : slow.lastPayment)
    std::printf("    %-15s %-28s %s\n", PhaseNames[write.phase], write.call.c_str(), write.file.c_str());
}

}  // namespace tavenor::bench
