#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/startup/process_memory.hpp"
#include "bench/startup/virtual_desktop.hpp"
#include "support/result.hpp"
#include "tests/web_service/test_service.hpp"

namespace dovra::bench {

using Clock = std::chrono::steady_clock;

// A program under measurement and how to start it.
struct Program {
  std::string name;
  std::vector<std::string> argv;
};

// The service the programs talk to, and the moment its record's times count from.
struct LocalService {
  const test_service::TestService& service;
  Clock::time_point started;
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

// Starts the program in a fresh home on the desktop, waits for its probe and its hand-over,
// reads its tree's memory once it has settled, and stops it.
Result<LaunchFigures> measure_launch(const Program& program, const VirtualDesktop& desktop,
                                     const LocalService& local);

}  // namespace dovra::bench
