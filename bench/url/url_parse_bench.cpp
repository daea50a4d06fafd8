// Parses every input of the URL test data, against its base, per iteration.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/url/url.hpp"

namespace {

struct Case {
  std::string input;
  // Empty when the test names no base or when its base does not parse; the input is then parsed
  // without one.
  std::optional<dovra::url::Url> base;
};

std::vector<Case> load_cases() {
  std::ifstream file(std::string(DOVRA_TESTDATA_DIR) + "/url/urltestdata.json");
  // With exceptions off, a missing or malformed file yields a discarded value. That is not an
  // array, so the list comes back empty and the benchmark reports an error.
  const auto data = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
  std::vector<Case> cases;
  if (!data.is_array()) return cases;
  for (const auto& test : data) {
    if (!test.is_object()) continue;
    Case c{test.at("input").get<std::string>(), std::nullopt};
    if (test.at("base").is_string()) {
      auto base = dovra::url::parse(test.at("base").get<std::string>());
      if (base) c.base = std::move(*base);
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

void BM_ParseTestData(benchmark::State& state) {
  const std::vector<Case> cases = load_cases();
  if (cases.empty()) {
    state.SkipWithError("cannot read urltestdata.json");
    return;
  }
  std::int64_t bytes = 0;
  // Counts the inputs only, not the bases, so the byte rate leaves out the bases parsed during
  // loading.
  for (const Case& c : cases) bytes += static_cast<std::int64_t>(c.input.size());

  for (auto _ : state) {
    for (const Case& c : cases) {
      auto parsed = dovra::url::parse_detailed(c.input, c.base ? &*c.base : nullptr);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cases.size()));
}
BENCHMARK(BM_ParseTestData);

// One long path full of dot segments: shows whether segment popping stays linear.
void BM_ParseLongDotSegmentPath(benchmark::State& state) {
  std::string input = "https://svc.example/";
  // Each 13-byte repeat pushes a segment, pops it, pushes another and ignores the single dot, so
  // the path ends one segment deeper. With 256 repeats the input is 20 + 3328 = 3348 bytes.
  for (std::int64_t i = 0; i < state.range(0); ++i) input += "seg/../seg/./";
  for (auto _ : state) {
    auto parsed = dovra::url::parse_detailed(input);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
// Runs with 256, 512, 4096, 32768 and 65536 repeats; a byte rate that drops sharply as they grow
// points to worse than linear work.
BENCHMARK(BM_ParseLongDotSegmentPath)->Range(1 << 8, 1 << 16);

}  // namespace

BENCHMARK_MAIN();
