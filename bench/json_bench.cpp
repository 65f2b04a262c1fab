// parseJson against two widely used parsers on the same documents, each building a complete
// in-memory tree that owns its strings and is thrown away at the end of the iteration:
// - nlohmann/json: json::parse into its value type;
// - RapidJSON: Document::Parse with its default flags (strings copied into the document's pool,
//   numbers by its fast conversion) and with kParseFullPrecisionFlag (numbers exact, as ours are).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include "base/json.h"
#include "bench/bench.h"

namespace tavenor::bench {

namespace {

const char* const Documents[] = {"canada", "citm_catalog", "twitter"};

void parseWithTavenor(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    JsonValue document;
    if (!parseJson(*text, document)) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(document);
  }
  setThroughput(state, text->size());
}

void parseWithNlohmann(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    nlohmann::json document = nlohmann::json::parse(*text);
    benchmark::DoNotOptimize(document);
  }
  setThroughput(state, text->size());
}

template <unsigned Flags>
void parseWithRapidJson(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse<Flags>(text->data(), text->size());
    if (document.HasParseError()) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(document);
  }
  setThroughput(state, text->size());
}

}  // namespace

void registerJsonBenchmarks(const BenchOptions& options) {
  for (const char* name : Documents) {
    // Kept for the whole run: the benchmarks hold a pointer to it.
    const auto* text = new std::string(readDocument(options.dataFolder + "/" + name + ".json"));
    const std::string group = std::string(name) + "/";
    benchmark::RegisterBenchmark((group + "tavenor").c_str(), parseWithTavenor, text);
    benchmark::RegisterBenchmark((group + "nlohmann").c_str(), parseWithNlohmann, text);
    benchmark::RegisterBenchmark((group + "rapidjson").c_str(), parseWithRapidJson<rapidjson::kParseDefaultFlags>,
                                 text);
    benchmark::RegisterBenchmark((group + "rapidjson-fullprec").c_str(),
                                 parseWithRapidJson<rapidjson::kParseFullPrecisionFlag>, text);
  }
}

}  // namespace tavenor::bench
