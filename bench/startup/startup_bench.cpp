// Start-up of the real shell against a bare WebKitGTK window, once with the shell's engine
// settings ("matched") and once with the engine's defaults ("baseline"): launches the three
// again and again, taking turns, under Xvfb against the local test service, and prints the
// median time from process start to the splash page's probe and to the app page, the memory
// of each program's process tree once the app page has settled, and the ratios of the shell's
// figures to the two bare windows'.
//
//   startup_bench [--runs N] [--warm-up N] [--shell PATH] [--baseline PATH]

#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "bench/harness/shell_bench.hpp"
#include "bench/startup/figures.hpp"
#include "bench/startup/launch.hpp"

namespace {

using dovra::bench::Program;
using dovra::bench::ProgramSamples;

constexpr const char* kUsage =
    "usage: startup_bench [--runs N] [--warm-up N] [--shell PATH] [--baseline PATH]\n"
    "  --runs N         counted launches of each program, taking turns (default 10)\n"
    "  --warm-up N      launches of each before those, not counted (default 1)\n"
    "  --shell PATH     the shell to measure (default: dovra-bench of this build)\n"
    "  --baseline PATH  the bare window to measure it against, run both with the shell's\n"
    "                   settings and with the engine's (default: startup_baseline)\n";

struct Options {
  int runs = 10;
  int warm_up = 1;
  std::string shell = DOVRA_BENCH_SHELL;
  std::string baseline = DOVRA_BENCH_BASELINE;
};

std::optional<int> count(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    if (name == "--shell") {
      options.shell = value;
    } else if (name == "--baseline") {
      options.baseline = value;
    } else if (name == "--runs" || name == "--warm-up") {
      const auto number = count(value);
      if (!number) return std::nullopt;
      (name == "--runs" ? options.runs : options.warm_up) = *number;
    } else {
      return std::nullopt;
    }
  }
  if (options.runs < 1) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  auto bench = dovra::bench::ShellBench::start();
  if (!bench) return dovra::bench::fail("startup_bench", bench.error().message);
  const dovra::test_service::TestService& service = (*bench)->service();

  // The shell, in turn with the bare windows, so that all see the same machine over time.
  const Program programs[] = {
      {.name = "dovra", .argv = {options->shell}},
      {.name = "matched", .argv = {options->baseline, "--matched", service.origin()}},
      {.name = "baseline", .argv = {options->baseline, service.origin()}},
  };
  ProgramSamples samples[] = {ProgramSamples("dovra"), ProgramSamples("matched"),
                              ProgramSamples("baseline")};

  std::cout << "start-up against " << service.origin() << ": " << options->warm_up
            << " warm-up and " << options->runs << " counted launches of each, taking turns\n"
            << "  dovra:    " << options->shell << "\n  matched:  " << options->baseline
            << " --matched\n  baseline: " << options->baseline << "\n\n";
  const int rounds = options->warm_up + options->runs;
  for (int round = 0; round < rounds; ++round) {
    const bool counted = round >= options->warm_up;
    const std::string label = counted ? "run " + std::to_string(round - options->warm_up + 1)
                                      : "warm-up " + std::to_string(round + 1);
    for (std::size_t which = 0; which < std::size(programs); ++which) {
      auto figures = dovra::bench::measure_launch(programs[which], **bench);
      if (!figures) {
        std::cout << label << "  " << programs[which].name
                  << ": failed: " << figures.error().message << std::endl;
        if (counted) samples[which].add_failure();
        continue;
      }
      dovra::bench::print_launch(std::cout, label, programs[which].name, *figures);
      if (counted) samples[which].add(*figures);
    }
  }

  // Against the bare window with the shell's settings the shell should win; against the
  // engine's defaults it may take a little longer but hold far less memory.
  dovra::bench::print_summary(
      std::cout, samples[0],
      {{.samples = &samples[1], .app_time_target = 0.90, .memory_target = 1.00},
       {.samples = &samples[2], .app_time_target = 1.05, .memory_target = 0.75}});
  return 0;
}
