// The benchmark program: Google Benchmark's own flags plus --data=<folder> and --flush-ms=<n>.
// Besides the usual per-run lines it prints, at the end, one table of the medians (or single
// results) of every benchmark, grouped by what is measured, with how many times faster ours is
// than each of the others measured in the same run, in CPU time and in wall time (exchanges with
// another process and waits are judged by the wall time), then the durability benchmark's report.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "bench/bench.h"

namespace tavenor::bench {

std::string readDocument(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read %s (give the folder with --data= or TAVENOR_BENCH_DATA)\n", path.c_str());
    std::exit(2);
  }
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

DataFolder::DataFolder() : EnvWrapper(Env::Default()) {
  char pattern[] = "/tmp/tavenor-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  path_ = pattern;
  setLogSwitch(true);
}

DataFolder::~DataFolder() {
  setLogSwitch(false);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void setThroughput(benchmark::State& state, size_t bytesPerIteration) {
  const double bytes = double(bytesPerIteration) * double(state.iterations());
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

namespace {

// Benchmark names are "<group>/<subject>": the group is what is measured (a document, a
// kind of line), the subject is whose code does it; ours is "tavenor" or starts with "tavenor-".
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      Row& row = rows_[run.run_name.function_name];
      if (run.run_type == Run::RT_Iteration && row.fromMedian) continue;
      row.fromMedian = median;
      row.time = run.GetAdjustedCPUTime();
      row.wall = run.GetAdjustedRealTime();
      row.unit = benchmark::GetTimeUnitString(run.time_unit);
      const auto rate = run.counters.find("MB/s");
      row.megabytesPerSecond = rate == run.counters.end() ? 0 : double(rate->second);
      if (order_.empty() || order_.back() != run.run_name.function_name) {
        bool known = false;
        for (const auto& name : order_) known = known || name == run.run_name.function_name;
        if (!known) order_.push_back(run.run_name.function_name);
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& name : order_) {
      auto& members = groups[name.substr(0, name.find('/'))];
      // Ours leads its group; the rest keep the order in which they ran.
      if (isOurs(name)) {
        members.insert(members.begin(), name);
      } else {
        members.push_back(name);
      }
    }
    std::printf("\n%-46s %14s %14s %10s %12s %12s\n", "summary: median if repeated", "CPU time", "wall time", "MB/s",
                "faster (CPU)", "(wall)");
    for (const auto& [group, names] : groups) {
      const Row& ours = rows_[names.front()];
      for (const auto& name : names) {
        const Row& row = rows_[name];
        std::printf("%-46s %11.3f %-2s %11.3f %-2s %10.1f", name.c_str(), row.time, row.unit, row.wall, row.unit,
                    row.megabytesPerSecond);
        // How many times faster ours is than this row: below 1 where this row is faster.
        if (name != names.front() && isOurs(names.front()) && row.time > 0 && ours.time > 0) {
          std::printf(" %11.2fx %11.2fx", row.time / ours.time, row.wall / ours.wall);
        }
        std::printf("\n");
      }
    }
  }

 private:
  static bool isOurs(const std::string& name) {
    const std::string subject = name.substr(name.find('/') + 1);
    return subject == "tavenor" || subject.rfind("tavenor-", 0) == 0;
  }

  struct Row {
    double time = 0;
    double wall = 0;
    const char* unit = "";
    double megabytesPerSecond = 0;
    bool fromMedian = false;
  };
  std::map<std::string, Row> rows_;
  std::vector<std::string> order_;
};

// A whole non-negative number of milliseconds, at most a second; exits on anything else.
unsigned flushMsFrom(const std::string& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || text[0] == '-' || value > 1000) {
    std::fprintf(stderr, "the flush cost must be 0 to 1000 ms, not \"%s\"\n", text.c_str());
    std::exit(2);
  }
  return unsigned(value);
}

BenchOptions optionsFrom(int& argc, char** argv) {
  BenchOptions options;
  if (const char* folder = std::getenv("TAVENOR_BENCH_DATA")) options.dataFolder = folder;
  if (const char* cost = std::getenv("TAVENOR_BENCH_FLUSH_MS")) options.flushMs = flushMsFrom(cost);
  int kept = 1;
  for (int k = 1; k < argc; ++k) {
    const std::string argument = argv[k];
    if (argument.rfind("--data=", 0) == 0) {
      options.dataFolder = argument.substr(7);
    } else if (argument.rfind("--flush-ms=", 0) == 0) {
      options.flushMs = flushMsFrom(argument.substr(11));
    } else {
      argv[kept++] = argv[k];
    }
  }
  argc = kept;
  if (options.dataFolder.empty()) options.dataFolder = TAVENOR_REPOSITORY "/../shared/bench-data";
  return options;
}

}  // namespace

}  // namespace tavenor::bench

int main(int argc, char** argv) {
  const auto options = tavenor::bench::optionsFrom(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tavenor::bench::registerJsonBenchmarks(options);
  tavenor::bench::registerDurabilityBenchmarks(options);
  tavenor::bench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  tavenor::bench::reportDurability();
  benchmark::Shutdown();
  return 0;
}
