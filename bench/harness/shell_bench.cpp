/*
 * Sets up what a benchmark of the shell needs and launches programs in it. start() brings up the
 * service and then the desktop; fresh_home() builds an environment from that desktop and a new
 * home, and launch() takes that environment.
 */
#include "bench/harness/shell_bench.hpp"

#include <iostream>
#include <utility>

#include "tests/harness/process_tree.hpp"

namespace dovra::bench {

Result<std::unique_ptr<ShellBench>> ShellBench::start() {
  if (auto adopted = harness::adopt_orphaned_descendants(); !adopted) return adopted.error();
  // The constructor is private, so make_unique cannot be used. From here on an early return
  // destroys the bench and with it whatever was already started.
  std::unique_ptr<ShellBench> bench(new ShellBench());
  if (auto started = bench->service_.start(); !started) return started.error();
  auto desktop = VirtualDesktop::start();
  if (!desktop) return desktop.error();
  bench->desktop_.emplace(std::move(desktop).value());
  return bench;
}

Result<LaunchHome> ShellBench::fresh_home() const {
  Result<harness::TempHome> home = harness::TempHome::create("dovra-bench");
  if (!home) return home.error();
  harness::Environment environment = harness::Environment::inherited();
  // The optional is filled here: start() hands out a bench only once the desktop is in place.
  desktop_->apply_to(environment);
  home->apply_to(environment);
  return LaunchHome{.home = std::move(home).value(), .environment = std::move(environment)};
}

Result<harness::ChildProcess> ShellBench::launch(const harness::Environment& environment,
                                                 std::vector<std::string> argv) {
  return harness::ChildProcess::launch(harness::LaunchOptions{
      .argv = std::move(argv), .environment = environment, .stop_descendants = true});
}

int fail(std::string_view bench, std::string_view message) {
  std::cerr << bench << ": " << message << "\n";
  return 1;
}

}  // namespace dovra::bench
