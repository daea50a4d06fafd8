#include "tests/e2e/harness/shell_test.hpp"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "tests/e2e/harness/wait.hpp"
#include "tests/harness/run_command.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::e2e {

namespace {

// Nothing of the desktop session the tests run in may reach the shell.
constexpr const char* kSessionVariables[] = {
    "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",       "SESSION_MANAGER",
    "DESKTOP_SESSION", "XDG_CURRENT_DESKTOP",      "XDG_SESSION_TYPE",
};

// "12.345s": when the service saw something, for reading a failure's timeline.
std::string seconds(test_service::Clock::duration since_start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
  char text[32];
  // The milliseconds are padded to three digits: 12345 ms gives "12.345s" and 5 ms gives "0.005s".
  std::snprintf(text, sizeof text, "%lld.%03llds", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

}  // namespace

bool carries_cookie(const std::string& cookie_header, std::string_view pair) {
  std::size_t start = 0;
  while (start <= cookie_header.size()) {
    std::size_t end = cookie_header.find(';', start);
    if (end == std::string::npos) end = cookie_header.size();
    std::string_view item(cookie_header.data() + start, end - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    // The whole name=value item has to match: "a=1" is found in "b=2; a=1" but not in "a=12" or
    // "xa=1".
    if (item == pair) return true;
    start = end + 1;
  }
  return false;
}

// The path goes in as it stands, without percent-encoding.
std::string deep_link_to(std::string_view path) { return "dovra://open?path=" + std::string(path); }

// The point is in the page's own coordinates; click_in_page turns it into one in the window. Gives
// nullopt when the page reported no such control or no position for it.
std::optional<Point> control_centre(const test_service::PageReport& app_page,
                                    std::string_view control_id) {
  const auto controls = app_page.body.find("controls");
  if (controls == app_page.body.end()) return std::nullopt;
  const auto control = controls->find(std::string(control_id));
  if (control == controls->end() || !control->contains("x") || !control->contains("y")) {
    return std::nullopt;
  }
  return Point{control->at("x").get<int>(), control->at("y").get<int>()};
}

std::optional<WindowId> ShellTest::start_on_app_page(
    std::optional<test_service::PageReport>* app_page) {
  if (!launch_shell().ok()) return std::nullopt;
  auto app = wait_for_app_page(report_count());
  if (!app) return std::nullopt;
  // Handed over before the wait for the window, so the caller has the report even when no window
  // comes. The pointer may be null.
  if (app_page) *app_page = std::move(app);
  return wait_for_window_count(1);
}

Result<void> ShellTest::start_window_manager() {
  auto started = harness::ChildProcess::launch(harness::LaunchOptions{
      .argv = {"openbox", "--sm-disable"},
      .environment = environment(),
      .output = home().work() / "openbox.log",
      .descriptor_3 = std::nullopt,
  });
  if (!started) return started.error();
  // Stored before the wait, so that TearDown also ends a window manager that started but never
  // took the display.
  window_manager_.emplace(std::move(started).value());
  if (!wait_until([&] { return desktop().window_manager_running(); }, kShortTimeout)) {
    // Started but not working is a fault of the test's world, not a missing tool.
    ADD_FAILURE() << "openbox did not take the display";
    return make_error("openbox did not take the display");
  }
  return {};
}

// Works out where the page begins inside the window from the two sizes. A 1000x800 window with a
// 980x740 viewport at zoom 1 has sides of (1000 - 980) / 2 = 10 and a top of 800 - 740 - 10 = 50,
// so the origin is (10, 50).
Result<Point> ShellTest::page_origin(WindowId window, const test_service::PageReport& app_page,
                                     double zoom) const {
  auto geometry = desktop().geometry(window);
  if (!geometry) return geometry.error();
  const auto viewport = app_page.body.find("viewport");
  if (viewport == app_page.body.end()) return make_error("the page did not report its viewport");
  // The viewport is scaled by zoom to compare it with the window's size: 490 wide at zoom 2 counts
  // as 980.
  const int width = static_cast<int>(viewport->value("width", 0) * zoom);
  const int height = static_cast<int>(viewport->value("height", 0) * zoom);
  // Whatever frame the window draws around the page is as wide on each side; the rest of the
  // height is the header bar.
  const int side = std::max(0, (geometry->width - width) / 2);
  // The bottom edge is taken to be as thick as a side, which is why side is subtracted once.
  // Neither value goes below 0, even if the viewport is reported larger than the window.
  const int top = std::max(0, geometry->height - height - side);
  return Point{side, top};
}

Result<void> ShellTest::click_in_page(WindowId window, const test_service::PageReport& app_page,
                                      Point in_page) const {
  auto origin = page_origin(window, app_page);
  if (!origin) return origin.error();
  // With an origin of (10, 50), the page point (100, 20) is clicked at (110, 70) in the window.
  return desktop().click(window, Point{in_page.x + origin->x, in_page.y + origin->y});
}

// The result counts from the start of requests, not from `from`, so a caller can pass it plus one
// to look for the next match.
std::optional<std::size_t> index_of(const std::vector<test_service::RecordedRequest>& requests,
                                    std::string_view path, std::size_t from) {
  for (std::size_t i = from; i < requests.size(); ++i) {
    if (requests[i].path == path) return i;
  }
  return std::nullopt;
}

// The order matters, since each step uses the environment the earlier ones left. A failed ASSERT
// ends the setup there; the test body is then skipped, but TearDown still runs, with the later
// members empty.
void ShellTest::SetUp() {
  Result<harness::TempHome> home = harness::TempHome::create();
  ASSERT_TRUE(home.ok()) << home.error().message;
  home_.emplace(std::move(home).value());

  // Cleared before anything starts; the bus address is set again below, to the private bus.
  for (const char* name : kSessionVariables) environment_.unset(name);
  home_->apply_to(environment_);

  Result<harness::VirtualDisplay> display = harness::VirtualDisplay::start(screen_size_);
  ASSERT_TRUE(display.ok()) << display.error().message;
  display_.emplace(std::move(display).value());
  environment_.set("DISPLAY", display_->name());
  // Makes GTK use the X display set above, and NO_AT_BRIDGE keeps it from loading its
  // accessibility bridge.
  environment_.set("GDK_BACKEND", "x11");
  environment_.set("NO_AT_BRIDGE", "1");
  desktop_.emplace(environment_);

  Result<harness::SessionBus> bus = harness::SessionBus::start(environment_);
  ASSERT_TRUE(bus.ok()) << bus.error().message;
  bus_.emplace(std::move(bus).value());
  environment_.set("DBUS_SESSION_BUS_ADDRESS", bus_->address());

  Result<FileManagerStandIn> file_manager = FileManagerStandIn::start(environment_, home_->work());
  ASSERT_TRUE(file_manager.ok()) << file_manager.error().message;
  file_manager_.emplace(std::move(file_manager).value());

  Result<XdgOpenRecorder> recorder = XdgOpenRecorder::install(home_->bin(), home_->work());
  ASSERT_TRUE(recorder.ok()) << recorder.error().message;
  xdg_open_.emplace(std::move(recorder).value());

  const Result<void> started = service_.start();
  ASSERT_TRUE(started.ok()) << started.error().message;
}

void ShellTest::TearDown() {
  // Printed while the shell and the service are still up, ahead of any effect that stopping them
  // has. The shell is stopped before the window manager and the service it works with.
  if (HasFailure()) print_diagnostics();
  stop_shell();
  window_manager_.reset();
  service_.stop();
}

Result<void> ShellTest::launch_shell(const std::vector<std::string>& arguments) {
  return launch_program(DOVRA_E2E_SHELL, arguments);
}

// Ends the shell tracked so far, then starts the program with a log of its own: shell-1.log, then
// shell-2.log. A launch that fails adds no log, so its number is used again.
Result<void> ShellTest::launch_program(const std::filesystem::path& program,
                                       const std::vector<std::string>& arguments) {
  stop_shell();
  const std::filesystem::path log =
      home_->work() / ("shell-" + std::to_string(shell_logs_.size() + 1) + ".log");
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Result<harness::ChildProcess> shell = harness::ChildProcess::launch(harness::LaunchOptions{
      .argv = std::move(argv),
      .environment = environment_,
      .output = log,
      .descriptor_3 = std::nullopt,
  });
  if (!shell) return shell.error();
  shell_logs_.push_back(log);
  shell_.emplace(std::move(shell).value());
  return {};
}

// The handle is kept after the exit; stop_shell or the next launch drops it.
std::optional<int> ShellTest::wait_for_shell_exit(std::chrono::milliseconds wait) {
  if (!shell_) return std::nullopt;
  return shell_->wait_for_exit(wait);
}

void ShellTest::stop_shell() {
  if (shell_) shell_->stop();
  shell_.reset();
}

Result<void> ShellTest::quit_shell() {
  if (!shell_) return make_error("no shell runs");
  ::kill(shell_->pid(), SIGTERM);
  // Noted before stop_shell, which ends the shell by itself and would hide that it ignored the
  // SIGTERM. The handle is dropped in both cases.
  const bool ended = wait_until([&] { return !shell_->running(); }, kShortTimeout);
  stop_shell();
  if (!ended) return make_error("the shell did not end after SIGTERM");
  return {};
}

// SIGKILL cannot be caught, so the shell gets no chance to tidy up, as in a crash.
void ShellTest::kill_shell() {
  if (shell_) ::kill(shell_->pid(), SIGKILL);
  stop_shell();
}

// Runs beside the tracked shell in the same environment and is itself not tracked: shell_ stays as
// it was, and what this run prints is not part of shell_output().
Result<int> ShellTest::run_second_launch(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{DOVRA_E2E_SHELL};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Result<harness::CommandOutput> ran = harness::run_command(argv, environment_, kShortTimeout);
  if (!ran) return ran.error();
  return ran->exit_status;
}

// Joins the logs of all launches in this test, oldest first, so logged() also finds lines from a
// shell that has since been stopped.
std::vector<std::string> ShellTest::shell_output() const {
  std::vector<std::string> lines;
  for (const auto& log : shell_logs_) {
    for (std::string& line : harness::read_lines(log)) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<WindowId> ShellTest::shell_windows() const {
  if (!shell_) return {};
  return desktop_->visible_windows_of(shell_->pid());
}

// Waits for exactly `count` windows, not for at least that many, and returns the first of them. A
// count of 0 gives nullopt even when it is reached.
std::optional<WindowId> ShellTest::wait_for_window_count(std::size_t count) {
  std::vector<WindowId> windows;
  const bool reached = wait_until(
      [&] {
        windows = shell_windows();
        return windows.size() == count;
      },
      kPageTimeout, std::chrono::milliseconds(200));
  if (!reached || windows.empty()) return std::nullopt;
  return windows.front();
}

std::optional<test_service::PageReport> ShellTest::wait_for_app_page(std::size_t from) {
  return service_.record().wait_for_page_report("app", kPageTimeout, from);
}

bool ShellTest::app_page_keeps_polling(std::size_t from, int polls) {
  return service_.record().wait_for_request_count(
      [](const test_service::RecordedRequest& request) { return request.path == "/poll"; },
      static_cast<std::size_t>(polls), kShortTimeout, from);
}

bool ShellTest::logged(std::string_view text) const {
  return harness::count_lines_with(shell_output(), text) > 0;
}

std::optional<test_service::PageReport> ShellTest::wait_for_app_at(
    std::string_view path, std::size_t from, std::chrono::milliseconds limit) {
  // The address has to match in full: a page at the same path with a query added does not count.
  const std::string href = service_.origin() + std::string(path);
  return service_.record().wait_for_report(
      [&](const test_service::PageReport& report) {
        return report.page() == "app" && report.body.value("href", "") == href;
      },
      limit, from);
}

void ShellTest::expect_one_shell_that_gets_every_link() {
  ASSERT_TRUE(launch_shell({deep_link_to("/app/inbox")}).ok());
  // Searches from the first report, so the test must not have opened /app/inbox before this.
  ASSERT_TRUE(wait_for_app_at("/app/inbox", 0)) << "the first launch's link never opened";
  for (const char* path : {"/app/one", "/app/two"}) {
    // Taken before the second launch, so that a quick report is not missed and an older one is not
    // mistaken for it.
    const std::size_t from = report_count();
    const Result<int> later = run_second_launch({deep_link_to(path)});
    ASSERT_TRUE(later.ok()) << later.error().message;
    EXPECT_EQ(*later, 0) << path;
    EXPECT_TRUE(wait_for_app_at(path, from)) << path << " did not reach the running shell";
  }
  // The links have to open in the window that is there, not in new ones.
  EXPECT_EQ(shell_windows().size(), 1u);
}

void ShellTest::print_diagnostics() const {
  std::cerr << "---- what the service saw\n";
  for (const auto& request : service_.record().requests()) {
    // Polls repeat for as long as the page is open and would bury the other requests.
    if (request.path == "/poll") continue;
    std::cerr << seconds(request.since_start) << " " << request.method << " " << request.host
              << request.path << (request.query.empty() ? "" : "?" + request.query) << "  cookie: '"
              << request.cookie << "'\n";
  }
  for (const auto& report : service_.record().reports()) {
    std::cerr << seconds(report.since_start) << " report " << report.body.dump() << "\n";
  }
  // Empty when SetUp failed before this step, as file_manager_ below can be too.
  if (xdg_open_) {
    std::cerr << "---- xdg-open calls\n";
    for (const auto& call : xdg_open_->calls()) std::cerr << call << "\n";
  }
  if (file_manager_) {
    std::cerr << "---- file manager requests\n";
    for (const auto& request : file_manager_->requests()) std::cerr << request << "\n";
  }
  for (const auto& log : shell_logs_) {
    std::cerr << "---- " << log.filename().string() << "\n" << harness::read_file(log);
  }
  std::cerr << "----\n";
}

}  // namespace dovra::e2e
