/*
 * Measures one launch: it times two requests that the started program makes to the local service,
 * then reads the memory of its process tree. The order is fixed: the request count and the clock
 * are taken before the start, and memory is read before the stop.
 */
#include "bench/startup/launch.hpp"

#include <thread>

namespace dovra::bench {

namespace {

// Applies to each wait separately; the error texts below repeat the number.
constexpr auto kRequestTimeout = std::chrono::seconds(30);

}  // namespace

// PSS splits shared pages among the processes that map them, so adding it up does not count them
// twice.
std::uint64_t LaunchFigures::tree_pss_kib() const {
  std::uint64_t total = 0;
  for (const auto& process : memory) total += process.figures.pss_kib;
  return total;
}

std::uint64_t LaunchFigures::tree_anonymous_kib() const {
  std::uint64_t total = 0;
  for (const auto& process : memory) total += process.figures.anonymous_kib;
  return total;
}

Result<LaunchFigures> measure_launch(const Program& program, const ShellBench& bench) {
  Result<LaunchHome> home = bench.fresh_home();
  if (!home) return home.error();

  const test_service::ServiceRecord& record = bench.record();
  const std::size_t first_request = record.request_count();
  const Clock::time_point launched = Clock::now();
  Result<harness::ChildProcess> child = ShellBench::launch(home->environment, program.argv);
  if (!child) return child.error();

  const auto probe = record.wait_for_path("/icon.svg", kRequestTimeout, first_request);
  if (!probe) return make_error("no probe request within 30 s");
  const auto app = record.wait_for_path("/app", kRequestTimeout, first_request);
  if (!app) return make_error("no request for /app within 30 s");

  const Clock::time_point handed_over = bench.at(app->since_start);
  // Counts from the request itself, not from when the wait returned.
  std::this_thread::sleep_until(handed_over + kSettleTime);
  Result<std::vector<ProcessMemory>> memory = tree_memory(child->pid());
  if (!memory) return memory.error();
  child->stop();

  return LaunchFigures{
      .to_probe = bench.at(probe->since_start) - launched,
      .to_app = handed_over - launched,
      .memory = std::move(memory).value(),
  };
}

}  // namespace dovra::bench
