// dovra-test-service: the local service for trying the shell by hand. A request for
// /app/go-away (the app page's "Lose the service" card) makes it stop listening for a while.

#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "tests/web_service/test_service.hpp"

namespace {

// For an unsigned value from_chars accepts no sign or leading space, and it stops at the first
// character that is not a digit, so end has to reach the end of the text: 8080x stops after 8080
// and is refused. 70000 fits the unsigned but fails the range check, which also keeps the cast
// below from losing bits. Empty text comes back as an error.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> port_from_arguments(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--port") == 0) return parse_port(argv[2]);
  return std::nullopt;
}

void print_request(const dovra::test_service::RecordedRequest& request) {
  std::printf("%s %s%s%s%s%s\n", request.method.c_str(), request.path.c_str(),
              request.query.empty() ? "" : "?", request.query.c_str(),
              request.cookie.empty() ? "" : "  cookie: ", request.cookie.c_str());
}

void print_report(const dovra::test_service::PageReport& report) {
  std::printf("  report: %s\n", report.body.dump().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::uint16_t> port = port_from_arguments(argc, argv);
  if (!port) {
    // argc can be 0, and argv[0] is then a null pointer that must not be printed.
    std::fprintf(stderr, "usage: %s --port N\n", argc > 0 ? argv[0] : "dovra-test-service");
    return 2;
  }

  // Blocked before any thread starts, so only sigtimedwait below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  dovra::test_service::TestService service(*port);
  if (const auto started = service.start(); !started) {
    std::fprintf(stderr, "dovra-test-service: %s\n", started.error().message.c_str());
    return 1;
  }
  std::printf("Dovra test service on %s/ (Ctrl+C stops it)\n", service.origin().c_str());
  // Output to a pipe or file is buffered in blocks; the flush lets a reader see the address at
  // once.
  std::fflush(stdout);

  // Show what the pages ask for and report, polls aside, as it happens.
  using Clock = std::chrono::steady_clock;
  constexpr auto kAway = std::chrono::seconds(15);
  bool away = false;
  Clock::time_point back_at{};
  // Positions in the record's two lists. Each pass prints from here to the end, so an entry is
  // shown once as long as earlier entries keep their places.
  std::size_t requests_shown = 0;
  std::size_t reports_shown = 0;
  const timespec interval{.tv_sec = 0, .tv_nsec = 300'000'000};
  // This is both the wait between passes and the way out: sigtimedwait returns the signal's number
  // for SIGINT or SIGTERM, and -1 when 300 ms go by without one.
  while (sigtimedwait(&stop_signals, nullptr, &interval) < 0) {
    const auto requests = service.record().requests();
    for (; requests_shown < requests.size(); ++requests_shown) {
      const auto& request = requests[requests_shown];
      if (request.path != "/poll" && request.path != "/report") print_request(request);
      // While the service is away, a further request of this kind neither stops it again nor moves
      // the time of its return.
      if (request.path == "/app/go-away" && !away) {
        std::printf("going away for %lld s\n", static_cast<long long>(kAway.count()));
        service.stop();
        away = true;
        back_at = Clock::now() + kAway;
      }
    }
    if (away && Clock::now() >= back_at) {
      away = false;
      if (const auto started = service.start(); !started) {
        std::fprintf(stderr, "dovra-test-service: %s\n", started.error().message.c_str());
        return 1;
      }
      std::printf("back on %s/\n", service.origin().c_str());
    }
    const auto reports = service.record().reports();
    for (; reports_shown < reports.size(); ++reports_shown) print_report(reports[reports_shown]);
    std::fflush(stdout);
  }
  service.stop();
  return 0;
}
