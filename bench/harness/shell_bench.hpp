#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bench/harness/virtual_desktop.hpp"
#include "support/result.hpp"
#include "tests/harness/child_process.hpp"
#include "tests/harness/environment.hpp"
#include "tests/harness/temp_home.hpp"
#include "tests/web_service/test_service.hpp"

namespace dovra::bench {

using Clock = std::chrono::steady_clock;
// The service's times and ours are compared directly.
static_assert(std::is_same_v<test_service::Clock, Clock>);

// A home of its own for one launch, and the environment that puts a program in it on the
// benchmark's desktop.
struct LaunchHome {
  harness::TempHome home;
  harness::Environment environment;
};

// What every benchmark of the real shell runs against: the local test service on the port the
// shell is built for, and a virtual desktop. Both are started once and stopped when this goes.
class ShellBench {
 public:
  // Also makes this process adopt the orphans of its descendants, so that the web-engine
  // processes of a stopped program are still its own to wait for.
  static Result<std::unique_ptr<ShellBench>> start();

  test_service::TestService& service() { return service_; }
  const test_service::TestService& service() const { return service_; }
  const test_service::ServiceRecord& record() const { return service_.record(); }
  // The moment of a record the service stamped `since_start` after it was constructed.
  Clock::time_point at(Clock::duration since_start) const { return service_started_ + since_start; }

  Result<LaunchHome> fresh_home() const;
  // Starts the program (the shell by default); its descendants are stopped with it.
  static Result<harness::ChildProcess> launch(const harness::Environment& environment,
                                              std::vector<std::string> argv = {DOVRA_BENCH_SHELL});

 private:
  ShellBench() = default;

  // The service's record counts from its construction; read just before, the two agree to
  // well under a microsecond.
  const Clock::time_point service_started_ = Clock::now();
  test_service::TestService service_{DOVRA_BENCH_PORT};
  std::optional<VirtualDesktop> desktop_;
};

// Prints "<bench>: <message>" and gives the exit status of a benchmark that cannot go on.
int fail(std::string_view bench, std::string_view message);

}  // namespace dovra::bench
