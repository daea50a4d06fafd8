// What child windows leave behind: the shell's memory before and after a real page opens and
// closes many child windows, one after the other. Under Xvfb against the local test service;
// prints figures, asserts nothing.
//
//   child_windows_bench [--windows N]   (N a multiple of 100, default 1000)

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "bench/startup/process_memory.hpp"
#include "bench/startup/virtual_desktop.hpp"
#include "tests/harness/child_process.hpp"
#include "tests/harness/process_tree.hpp"
#include "tests/harness/temp_home.hpp"
#include "tests/harness/text_file.hpp"
#include "tests/web_service/test_service.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Printed to stderr with exit status 2 when parse_windows rejects the command line; failures to
// set up give 1 instead.
constexpr const char* kUsage =
    "usage: child_windows_bench [--windows N]\n"
    "  --windows N  child windows to open and close, a multiple of 100 (default 1000)\n";
constexpr auto kRequestTimeout = std::chrono::seconds(30);
// Each batch of 100 windows; generous for a loaded machine.
constexpr auto kBatchTimeout = std::chrono::minutes(5);
// Lets the shell finish what closing windows leaves for its event loop.
constexpr auto kSettleTime = std::chrono::seconds(3);

// No arguments means 1000 windows; otherwise the flag and its number must both be there and
// nothing else. An empty result stands for every kind of bad input, so main has one case to
// handle.
std::optional<int> parse_windows(int argc, char** argv) {
  if (argc == 1) return 1000;
  if (argc != 3 || std::string_view(argv[1]) != "--windows") return std::nullopt;
  const std::string_view text = argv[2];
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text such as "200x", where from_chars stops at the x without an
  // error. Zero and negative numbers fail the test against 100, and 250 fails because 250 % 100 is
  // 50. What passes divides into whole batches.
  if (error != std::errc() || end != text.data() + text.size() || value < 100 || value % 100 != 0) {
    return std::nullopt;
  }
  return value;
}

// The resident set of one process, in KiB, from /proc/<pid>/status.
std::optional<long> resident_kib(pid_t pid) {
  const std::string status = dovra::harness::read_file("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("VmRSS:");
  if (at == std::string::npos) return std::nullopt;
  // The 6 skips "VmRSS:" itself; stol then passes over the blanks and stops before the unit.
  return std::stol(status.substr(at + 6));
}

// Prints one row for the shell. A figure that cannot be read shows as 0.0, so a failed reading
// does not end the run.
void print_memory(const char* when, pid_t shell) {
  const auto rss = resident_kib(shell);
  const auto tree = dovra::bench::tree_memory(shell);
  // tree_memory puts the root first, so this is the shell's own share; its descendants are read
  // but not printed.
  const std::uint64_t anonymous = tree && !tree->empty() ? tree->front().figures.anonymous_kib : 0;
  std::printf("  %-28s shell RSS %8.1f MB   shell anonymous PSS %8.1f MB\n", when,
              rss ? static_cast<double>(*rss) / 1024 : 0.0, static_cast<double>(anonymous) / 1024);
  // Shows each row at once even when stdout is a pipe or a file, as a run can take minutes.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<int> windows = parse_windows(argc, argv);
  if (!windows) {
    std::cerr << kUsage;
    return 2;
  }
  // Comes before anything is started, so that the processes launched below are covered from their
  // beginning.
  if (auto adopted = dovra::harness::adopt_orphaned_descendants(); !adopted) {
    std::cerr << "child_windows_bench: " << adopted.error().message << "\n";
    return 1;
  }
  dovra::test_service::TestService service(DOVRA_BENCH_PORT);
  if (auto started = service.start(); !started) {
    std::cerr << "child_windows_bench: " << started.error().message << "\n";
    return 1;
  }
  auto desktop = dovra::bench::VirtualDesktop::start();
  if (!desktop) {
    std::cerr << "child_windows_bench: " << desktop.error().message << "\n";
    return 1;
  }
  auto home = dovra::harness::TempHome::create("dovra-bench");
  if (!home) {
    std::cerr << "child_windows_bench: " << home.error().message << "\n";
    return 1;
  }
  dovra::harness::Environment environment = dovra::harness::Environment::inherited();
  // Both change this copy only, which is then passed to the shell; the benchmark's own environment
  // stays as it was.
  desktop->apply_to(environment);
  home->apply_to(environment);

  const auto& record = service.record();
  auto shell = dovra::harness::ChildProcess::launch(
      {.argv = {DOVRA_BENCH_SHELL}, .environment = environment, .stop_descendants = true});
  if (!shell) {
    std::cerr << "child_windows_bench: " << shell.error().message << "\n";
    return 1;
  }
  // The page has to be running before the first reading and before actions are queued for it;
  // otherwise start-up would count as growth.
  if (!record.wait_for_page_report("app", kRequestTimeout)) {
    std::cerr << "child_windows_bench: the app page never reported\n";
    return 1;
  }
  std::cout << "child windows of " << DOVRA_BENCH_SHELL << " against " << service.origin() << ": "
            << *windows << " opened and closed by the app page, one after the other\n\n";
  std::this_thread::sleep_for(kSettleTime);
  print_memory("before", shell->pid());

  int closed = 0;
  const Clock::time_point began = Clock::now();
  for (int batch = 0; batch < *windows / 100; ++batch) {
    // Taken before the action is queued, so the wait looks past the reports of earlier batches and
    // cannot miss one that arrives at once.
    const std::size_t from = record.report_count();
    service.queue_action("children-100");
    const auto done = record.wait_for_page_report("children", kBatchTimeout, from);
    if (!done) {
      std::cerr << "child_windows_bench: a batch of 100 windows did not end\n";
      // Leaves the loop but not the program: the closing figures are still printed, with fewer
      // windows closed than asked for.
      break;
    }
    // A report without a "closed" entry adds nothing, so the total holds what the page confirmed.
    closed += done->body.value("closed", 0);
    // A row for every 500 windows: the default 1000 gives rows after batches 5 and 10, while 300
    // windows give none between the first and the last.
    if ((batch + 1) % 5 == 0) {
      print_memory(("after " + std::to_string((batch + 1) * 100) + " windows").c_str(),
                   shell->pid());
    }
  }
  // Read before the pause below, so the settling time is not part of the duration; the rows
  // printed inside the loop are.
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  std::this_thread::sleep_for(kSettleTime);
  print_memory("after, settled", shell->pid());
  std::printf("\n  %d of %d windows opened and closed in %.1f s\n", closed, *windows, seconds);
  shell->stop();
  return 0;
}
