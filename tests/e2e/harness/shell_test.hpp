#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness/desktop.hpp"
#include "tests/e2e/harness/file_manager_stand_in.hpp"
#include "tests/e2e/harness/xdg_open_recorder.hpp"
#include "tests/harness/child_process.hpp"
#include "tests/harness/session_bus.hpp"
#include "tests/harness/temp_home.hpp"
#include "tests/harness/virtual_display.hpp"
#include "tests/web_service/test_service.hpp"

namespace dovra::e2e {

// The port the shell under test was built for (its app URL is http://localhost:<port>).
inline constexpr std::uint16_t kServicePort = DOVRA_E2E_PORT;
inline constexpr const char* kShellVersion = DOVRA_E2E_SHELL_VERSION;

// Limits for waiting only; they include the web engine's first start on a loaded machine.
inline constexpr std::chrono::seconds kPageTimeout{40};
inline constexpr std::chrono::seconds kShortTimeout{15};

// True when a Cookie header holds the pair, for example "dovra_shell=linux".
bool carries_cookie(const std::string& cookie_header, std::string_view pair);

// The index of the first request for a path, from index `from` on.
std::optional<std::size_t> index_of(const std::vector<test_service::RecordedRequest>& requests,
                                    std::string_view path, std::size_t from = 0);

// The dovra: link that opens the app's page at `path`, for example "/app/inbox".
std::string deep_link_to(std::string_view path);

// Where the app page reported the centre of its control with that id, in window pixels.
std::optional<Point> control_centre(const test_service::PageReport& app_page,
                                    std::string_view control_id);

// A fresh world for each test: a temporary home, an Xvfb display, a private session bus with
// a stand-in file manager, a recording xdg-open, and the local service, started. Tests launch
// the real shell themselves. Everything is stopped by process id when the test ends.
class ShellTest : public ::testing::Test {
 protected:
  ShellTest() : service_(kServicePort) {}

  void SetUp() override;
  void TearDown() override;

  // Starts the shell with the arguments (or another build of it with launch_program); each
  // launch writes its output to a log of its own.
  Result<void> launch_shell(const std::vector<std::string>& arguments = {});
  Result<void> launch_program(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments = {});
  // The shell's exit code once it ended by itself within `wait`.
  std::optional<int> wait_for_shell_exit(std::chrono::milliseconds wait);
  void stop_shell();
  // Asks the shell to quit as the system does (SIGTERM) and waits until it has ended; an
  // error when it does not end by itself.
  Result<void> quit_shell();
  // Ends the shell with SIGKILL, as a crash would: nothing of its own clean-up runs.
  void kill_shell();
  // Starts the shell with the arguments while one runs and waits for it to end: its exit
  // status, -1 when it did not exit normally.
  Result<int> run_second_launch(const std::vector<std::string>& arguments);
  pid_t shell_pid() const { return shell_ ? shell_->pid() : -1; }

  // Standard output of every launch so far, line by line: the log records.
  std::vector<std::string> shell_output() const;
  // Whether a line of the shell's output holds the text.
  bool logged(std::string_view text) const;
  std::vector<WindowId> shell_windows() const;
  std::optional<WindowId> wait_for_window_count(std::size_t count);
  // Launches the shell and waits for its one window showing the app page; that page's report
  // (for clicks) goes to `app_page` when given.
  std::optional<WindowId> start_on_app_page(
      std::optional<test_service::PageReport>* app_page = nullptr);

  // Waits for a report of the "/app" page, from report index `from` on.
  std::optional<test_service::PageReport> wait_for_app_page(std::size_t from = 0);
  // True once the app page has asked for actions `polls` more times from request index
  // `from` on: it is still the page shown in its window.
  bool app_page_keeps_polling(std::size_t from, int polls = 3);
  // Waits for a report of the app page showing the service's page at `path`, from report
  // index `from` on.
  std::optional<test_service::PageReport> wait_for_app_at(
      std::string_view path, std::size_t from, std::chrono::milliseconds limit = kPageTimeout);
  // Three launches with links make one shell with one window, and each link reaches it.
  void expect_one_shell_that_gets_every_link();
  std::size_t request_count() const { return service_.record().request_count(); }
  std::size_t report_count() const { return service_.record().report_count(); }

  // Starts openbox on the display and waits until it manages windows: for tests of what a
  // window manager does (maximize, full screen, minimize). Stopped with the test. An error
  // when openbox cannot start; one that starts but never takes the display fails the test.
  Result<void> start_window_manager();

  // Clicks a point of the page, in the page's device pixels as the app page reports them: the
  // window's header bar lies above the page.
  Result<void> click_in_page(WindowId window, const test_service::PageReport& app_page,
                             Point in_page) const;
  // Where the page's top left corner lies in the window, from the viewport the app page
  // reported in CSS pixels at `zoom`.
  Result<Point> page_origin(WindowId window, const test_service::PageReport& app_page,
                            double zoom = 1.0) const;

  const Desktop& desktop() const { return *desktop_; }
  // What the next launches get; tests may add to it before launching.
  harness::Environment& environment() { return environment_; }
  const XdgOpenRecorder& xdg_open() const { return *xdg_open_; }
  const FileManagerStandIn& file_manager() const { return *file_manager_; }
  const harness::TempHome& home() const { return *home_; }
  const harness::Environment& environment() const { return environment_; }
  test_service::TestService& service() { return service_; }

  // The virtual screen; a test may set another in its constructor.
  harness::ScreenSize screen_size_;

 private:
  void print_diagnostics() const;

  std::optional<harness::TempHome> home_;
  harness::Environment environment_ = harness::Environment::inherited();
  std::optional<harness::VirtualDisplay> display_;
  std::optional<harness::SessionBus> bus_;
  std::optional<FileManagerStandIn> file_manager_;
  std::optional<XdgOpenRecorder> xdg_open_;
  std::optional<Desktop> desktop_;
  test_service::TestService service_;
  std::optional<harness::ChildProcess> shell_;
  std::optional<harness::ChildProcess> window_manager_;
  std::vector<std::filesystem::path> shell_logs_;
};

}  // namespace dovra::e2e
