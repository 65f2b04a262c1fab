// Shared pieces of the benchmark program. Each *_bench.cpp holds the benchmarks of one concern;
// those that need run-time input (data files, a running emulator) register themselves from main
// through a function declared here, the rest use the BENCHMARK macro directly.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/env.h"
#include "base/text.h"

#include <benchmark/benchmark.h>

namespace tavenor::bench {

// Where the benchmark documents live: --data=<folder>, else TAVENOR_BENCH_DATA, else the shared
// folder next to the repository. What a flush of storage costs on top of the real one in the
// durability benchmark: --flush-ms=<n>, else TAVENOR_BENCH_FLUSH_MS, else 20 (an old cash desk's
// disk).
struct BenchOptions {
  std::string dataFolder;
  unsigned flushMs = 20;
};

// The whole file; exits the program with a message when it cannot be read, since a benchmark of
// a missing document would measure nothing.
std::string readDocument(const std::string& path);

// Reports throughput both as Google Benchmark's byte rate and as decimal MB/s.
void setThroughput(benchmark::State& state, size_t bytesPerIteration);

// A private data directory (on disk, so that flushes cost what they cost) for the life of one
// benchmark, with the driver log switched on.
class DataFolder : public EnvWrapper {
 public:
  DataFolder();
  ~DataFolder();
  const std::string& path() const { return path_; }
  std::u16string dataFolder() override { return utf8ToWide(path_); }

 private:
  std::string path_;
};

void registerJsonBenchmarks(const BenchOptions& options);
// A card payment at 0 ms and at options.flushMs per flush (durability_bench.cpp); the report of
// flushes and added wait is printed after the summary.
void registerDurabilityBenchmarks(const BenchOptions& options);
void reportDurability();

}  // namespace tavenor::bench
