// The desktop's own way in: after installing, `xdg-open dovra://...` starts the installed
// program, which hands the link to the running shell.

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/harness/run_command.hpp"

namespace dovra::e2e {
namespace {

using DesktopLinkTest = ShellTest;

TEST_F(DesktopLinkTest, XdgOpenOfALinkReachesTheRunningShellThroughTheInstalledHandler) {
  // A per-user install into the test's home: its share folder is the XDG data home.
  harness::Environment install = environment();
  install.set("DOVRA_BUILD_DIR", DOVRA_E2E_BUILD_DIR);
  const auto prefix = home().home() / ".local";
  const Result<harness::CommandOutput> installed = harness::run_command(
      {"bash", DOVRA_E2E_SOURCE_DIR "/scripts/install-desktop", prefix.string()}, install,
      std::chrono::seconds(120));
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  ASSERT_EQ(installed->exit_status, 0) << installed->output;

  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value());
  const std::size_t reports = report_count();

  // The generic desktop: xdg-open asks xdg-mime for the handler and runs its desktop entry.
  harness::Environment desktop_session = environment();
  desktop_session.set("XDG_CURRENT_DESKTOP", "X-Generic");
  const Result<harness::CommandOutput> opened = harness::run_command(
      {"/usr/bin/xdg-open", "dovra://open?path=/app/x"}, desktop_session, kShortTimeout);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(opened->exit_status, 0) << opened->output;

  const auto page = service().record().wait_for_report(
      [&](const test_service::PageReport& report) {
        return report.page() == "app" &&
               report.body.value("href", "") == service().origin() + "/app/x";
      },
      kPageTimeout, reports);
  EXPECT_TRUE(page.has_value()) << "the link never reached the running shell";
  EXPECT_EQ(shell_windows().size(), 1u);
}

}  // namespace
}  // namespace dovra::e2e
