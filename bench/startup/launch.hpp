#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/harness/process_memory.hpp"
#include "bench/harness/shell_bench.hpp"
#include "support/result.hpp"

namespace dovra::bench {

// A program under measurement and how to start it.
struct Program {
  std::string name;
  std::vector<std::string> argv;
};

// What one launch showed, counted from the moment just before the program was started.
struct LaunchFigures {
  Clock::duration to_probe{};  // until the splash page's probe (/icon.svg) reached the service
  Clock::duration to_app{};    // until the request for /app reached it
  std::vector<ProcessMemory> memory;  // the program first, then its descendants

  std::uint64_t tree_pss_kib() const;
  std::uint64_t tree_anonymous_kib() const;
};

// How long after the hand-over the memory is read: the app page has loaded and settled.
inline constexpr auto kSettleTime = std::chrono::seconds(4);

// Starts the program in a fresh home on the bench's desktop, waits for its probe and its
// hand-over, reads its tree's memory once it has settled, and stops it.
Result<LaunchFigures> measure_launch(const Program& program, const ShellBench& bench);

}  // namespace dovra::bench
