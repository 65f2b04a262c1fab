// The terminal client against tavenor-emulator in a child process.
//
// exchange: one session-bearing request (/v2/deviceinfo, session already registered) through
// TerminalClient::sendAuthorized, with its log line, against a bare libcurl GET of the same URL
// with the same access token header. Both open a fresh connection per request, as the client does.
//
// completion: how long a payment returns after the emulator ended the operation, at poll
// intervals of 10, 100 and 1000 ms. The operation ends a chosen delay after the emulator took the
// payment request; that moment is taken as the arrival of the payment reply plus the delay (the
// reply's way back, well under a millisecond on loopback, makes the figure a little smaller).
// The delay is drawn anew for each payment so that its end falls at a random point between two
// polls: the expected wait is then half the interval plus what one status exchange costs.
#include <curl/curl.h>

#include <chrono>
#include <random>
#include <string>

#include "base/text.h"
#include "bench/bench.h"
#include "bench/emulator_process.h"
#include "terminal/terminal_client.h"
#include "terminal/testing_operations.h"

namespace tavenor::bench {

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::payThrough;

const std::vector<std::string> EmulatorOptions = {"--register-delay-ms", "0", "--delay-ms", "20"};

DriverSettings settingsFor(const EmulatorProcess& emulator, int32_t pollIntervalMs) {
  DriverSettings settings;
  settings.address = emulator.address();
  settings.cashName = u"bench";
  settings.pollIntervalMs = pollIntervalMs;
  return settings;
}

// A client with a registered session, or the benchmark is skipped.
bool prepare(TerminalClient& client, benchmark::State& state) {
  std::u16string failure;
  if (client.ensureSession(false, failure)) return true;
  state.SkipWithError(("no session: " + wideToUtf8(failure)).c_str());
  return false;
}

void exchangeTavenor(benchmark::State& state) {
  DataFolder folder;
  EmulatorProcess emulator(EmulatorOptions);
  TerminalClient client(folder, settingsFor(emulator, 1000));
  if (!prepare(client, state)) return;
  TerminalReply reply;
  std::u16string failure;
  for (auto _ : state) {
    if (!client.sendAuthorized("/v2/deviceinfo", "", 5000, reply, failure) || reply.httpStatus != 200) {
      state.SkipWithError("deviceinfo failed");
      break;
    }
  }
}

size_t collect(char* bytes, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(bytes, size * count);
  return size * count;
}

void exchangeCurl(benchmark::State& state) {
  DataFolder folder;
  EmulatorProcess emulator(EmulatorOptions);
  TerminalClient client(folder, settingsFor(emulator, 1000));
  if (!prepare(client, state)) return;
  const std::string url = "http://127.0.0.1:" + std::to_string(emulator.port()) + "/v2/deviceinfo";
  const std::string header = "accesstoken: " + client.session().access;
  std::string body;
  for (auto _ : state) {
    CURL* easy = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, header.c_str());
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    long status = 0;
    const bool done =
        curl_easy_perform(easy) == CURLE_OK && curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    body.clear();
    if (!done || status != 200) {
      state.SkipWithError("GET failed");
      break;
    }
  }
}

void completion(benchmark::State& state) {
  const auto interval = static_cast<int32_t>(state.range(0));
  DataFolder folder;
  EmulatorProcess emulator(EmulatorOptions);
  // The moment the payment's start was answered, from which the completion is measured.
  struct ReplyStamp : EnvWrapper {
    using EnvWrapper::EnvWrapper;
    HttpResult httpExchange(const HttpRequest& request) override {
      HttpResult result = EnvWrapper::httpExchange(request);
      if (request.pathAndQuery.rfind("/v2/payment?", 0) == 0) replied = Clock::now();
      return result;
    }
    Clock::time_point replied;
  } env(folder);
  Clock::time_point& replied = env.replied;
  TerminalClient client(env, settingsFor(emulator, interval));
  if (!prepare(client, state)) return;
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int32_t> spread(0, interval - 1);
  for (auto _ : state) {
    const int32_t delay = 20 + spread(random);
    if (!emulator.control("/emulator/outcome?kind=card&delayMs=" + std::to_string(delay))) {
      state.SkipWithError("cannot queue the outcome");
      break;
    }
    const OperationResult result = payThrough(client, 100);
    const Clock::time_point returned = Clock::now();
    if (!result.ok()) {
      state.SkipWithError(("payment failed: " + wideToUtf8(result.error)).c_str());
      break;
    }
    const auto ended = replied + std::chrono::milliseconds(delay);
    state.SetIterationTime(std::chrono::duration<double>(returned - ended).count());
  }
  state.counters["floor_ms"] = interval / 2.0;
}

}  // namespace

BENCHMARK(exchangeCurl)->Name("deviceinfo/bare-libcurl-GET")->UseRealTime();
BENCHMARK(exchangeTavenor)->Name("deviceinfo/tavenor-sendAuthorized")->UseRealTime();

// Few payments at the long intervals: each one lasts about an interval and a half.
BENCHMARK(completion)
    ->Name("completion-10ms/tavenor")
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(1);
BENCHMARK(completion)
    ->Name("completion-100ms/tavenor")
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->Repetitions(1);
BENCHMARK(completion)
    ->Name("completion-1000ms/tavenor")
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->Repetitions(1);

}  // namespace tavenor::bench
