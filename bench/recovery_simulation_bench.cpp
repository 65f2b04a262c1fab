// The long run of the recovery simulation (driver/testing/recovery_simulation.h): many more
// schedules than the unit test runs, one seed per iteration, from TAVENOR_SIM_FIRST (default the
// seed after the unit test's last). A schedule that breaks an invariant prints its seed and what
// broke, and the run reports how many did; replay one with the unit test:
//   TAVENOR_SIM_FIRST=<seed> TAVENOR_SIM_SCHEDULES=1 TAVENOR_SIM_TRACE=1
//     build/linux/tests/tavenor_driver_tests --gtest_filter='RecoverySim*Money'
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "driver/testing/recovery_simulation.h"

namespace tavenor::bench {
namespace {

void RecoverySchedules(benchmark::State& state) {
  const char* first = std::getenv("TAVENOR_SIM_FIRST");
  uint64_t seed = first ? std::strtoull(first, nullptr, 10) : 0x7a0e + 10000;
  int64_t broken = 0;
  for (auto _ : state) {
    simulation::World world(seed);
    const std::vector<std::string> violations = world.run(30);
    if (!violations.empty()) {
      ++broken;
      std::fprintf(stderr, "seed %llu:\n", static_cast<unsigned long long>(seed));
      for (const std::string& violation : violations) std::fprintf(stderr, "  %s\n", violation.c_str());
    }
    ++seed;
  }
  state.counters["broken"] = static_cast<double>(broken);
  state.counters["schedules/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(RecoverySchedules)->Iterations(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavenor::bench
