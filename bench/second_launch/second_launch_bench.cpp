// How long a second launch takes to hand its arguments to the running shell and end, next to a
// minimal C client doing the same hand-over (launched in turns with it, the same arguments),
// how long a first start takes to reach the app page, and how long each of a burst of launches
// started at once takes. Under Xvfb against the local test service; prints medians, ranges
// and the ratios to the C client, asserts nothing.
//
//   second_launch_bench [--runs N] [--launches N] [--burst N]

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/harness/shell_bench.hpp"
#include "tests/harness/run_command.hpp"
#include "tests/harness/spawn.hpp"

namespace {

using dovra::bench::Clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr const char* kUsage =
    "usage: second_launch_bench [--runs N] [--launches N] [--burst N]\n"
    "  --runs N      first starts, each in a fresh home (default 5)\n"
    "  --launches N  second launches into each running shell (default 10)\n"
    "  --burst N     launches started at once into each running shell (default 50)\n";
constexpr auto kRequestTimeout = std::chrono::seconds(30);
// A burst on a busy machine is bound by starting that many processes, not by the hand-over.
constexpr auto kBurstTimeout = std::chrono::seconds(180);

struct Options {
  int runs = 5;
  int launches = 10;
  int burst = 50;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string_view text = argv[i + 1];
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
    if (name == "--runs") {
      options.runs = value;
    } else if (name == "--launches") {
      options.launches = value;
    } else if (name == "--burst") {
      options.burst = value;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0) return std::nullopt;
  return options;
}

struct Series {
  std::string name;
  std::vector<double> ms;
  int failures = 0;
};

double median(std::vector<double> sorted) {
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

void print(const Series& series) {
  if (series.ms.empty()) {
    std::printf("  %-44s no samples (%d failed)\n", series.name.c_str(), series.failures);
    return;
  }
  std::vector<double> sorted = series.ms;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  std::printf("  %-44s median %8.1f ms   range %.1f-%.1f ms   n=%zu%s\n", series.name.c_str(),
              median(series.ms), sorted.front(), sorted.back(), n,
              series.failures ? (" failed=" + std::to_string(series.failures)).c_str() : "");
}

// Starts `count` launches at once and adds the time from the start to each one's exit; a
// launch that does not end with 0 within the limit counts as failed (and is killed).
void run_burst(const dovra::harness::Environment& environment, int count, Series& series) {
  std::vector<pid_t> running;
  const Clock::time_point started = Clock::now();
  for (int i = 0; i < count; ++i) {
    auto pid = dovra::harness::spawn({DOVRA_BENCH_SHELL}, environment, {}, std::nullopt);
    if (pid) {
      running.push_back(*pid);
    } else {
      ++series.failures;
    }
  }
  const Clock::time_point give_up = started + kBurstTimeout;
  while (!running.empty() && Clock::now() < give_up) {
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      if (::waitpid(*it, &status, WNOHANG) != *it) {
        ++it;
        continue;
      }
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        series.ms.push_back(Milliseconds(Clock::now() - started).count());
      } else {
        ++series.failures;
      }
      it = running.erase(it);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (pid_t pid : running) {
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ++series.failures;
  }
}

// Runs one launch to its end and adds its time; false when it failed or ended with a status
// other than 0.
bool timed_launch(const std::vector<std::string>& command,
                  const dovra::harness::Environment& environment, Series& series) {
  const Clock::time_point started = Clock::now();
  const auto ended = dovra::harness::run_command(command, environment);
  const Clock::time_point exited = Clock::now();
  if (!ended || ended->exit_status != 0) {
    ++series.failures;
    return false;
  }
  series.ms.push_back(Milliseconds(exited - started).count());
  return true;
}

void print_ratio(const char* name, const Series& shell, const Series& client) {
  if (shell.ms.empty() || client.ms.empty()) return;
  std::printf("  %-50s %.2fx (medians)\n", name, median(shell.ms) / median(client.ms));
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  constexpr std::string_view kName = "second_launch_bench";
  auto bench = dovra::bench::ShellBench::start();
  if (!bench) return dovra::bench::fail(kName, bench.error().message);
  const dovra::test_service::TestService& service = (*bench)->service();
  const auto& record = service.record();
  const auto at = [&](Clock::duration since_start) { return (*bench)->at(since_start); };

  Series first_start{"first start, to the app page's request"};
  Series hand_over{"second launch, start to exit (status 0)"};
  Series client{"C client, start to exit (status 0)"};
  Series link_hand_over{"second launch with a link, start to exit"};
  Series link_client{"C client with a link, start to exit"};
  Series link{"second launch with a link, to the link's page"};
  Series burst{"each of " + std::to_string(options->burst) + " launches at once, start to exit"};

  std::cout << "second launches of " << DOVRA_BENCH_SHELL << " against " << service.origin() << ": "
            << options->runs << " first starts, " << options->launches
            << " second launches into each\n\n";
  for (int run = 0; run < options->runs; ++run) {
    auto home = (*bench)->fresh_home();
    if (!home) return dovra::bench::fail(kName, home.error().message);
    const dovra::harness::Environment& environment = home->environment;

    const std::size_t first_request = record.request_count();
    const Clock::time_point launched = Clock::now();
    auto shell = dovra::bench::ShellBench::launch(environment);
    if (!shell) return dovra::bench::fail(kName, shell.error().message);
    const auto app = record.wait_for_path("/app", kRequestTimeout, first_request);
    if (!app) {
      std::printf("run %d: no request for /app within 30 s\n", run + 1);
      ++first_start.failures;
      continue;
    }
    first_start.ms.push_back(Milliseconds(at(app->since_start) - launched).count());

    for (int i = 0; i < options->launches; ++i) {
      // Every other launch carries a link, so both figures come from the same shell.
      const bool with_link = i % 2 == 1;
      std::vector<std::string> command{DOVRA_BENCH_SHELL};
      const std::string page = "/app/bench-" + std::to_string(run) + "-" + std::to_string(i);
      if (with_link) command.push_back("dovra://open?path=" + page);
      // The yardstick in turn with the shell, with the same arguments but its own page.
      std::vector<std::string> client_command{DOVRA_BENCH_HAND_OVER_CLIENT, DOVRA_BENCH_SHELL};
      if (with_link) client_command.push_back("dovra://open?path=" + page + "-c");
      timed_launch(client_command, environment, with_link ? link_client : client);
      const std::size_t before = record.request_count();
      const Clock::time_point started = Clock::now();
      if (!timed_launch(command, environment, with_link ? link_hand_over : hand_over)) continue;
      if (!with_link) continue;
      const auto opened = record.wait_for_path(page, kRequestTimeout, before);
      if (!opened) {
        ++link.failures;
        continue;
      }
      link.ms.push_back(Milliseconds(at(opened->since_start) - started).count());
    }
    run_burst(environment, options->burst, burst);
    shell->stop();
    std::printf("run %d: first start %.1f ms, last hand-over %.1f ms\n", run + 1,
                first_start.ms.back(), hand_over.ms.empty() ? 0.0 : hand_over.ms.back());
  }

  std::cout << "\n";
  print(first_start);
  print(hand_over);
  print(client);
  print(link_hand_over);
  print(link_client);
  print(link);
  print(burst);
  print_ratio("second launch / C client", hand_over, client);
  print_ratio("second launch with a link / C client with a link", link_hand_over, link_client);
  return 0;
}
