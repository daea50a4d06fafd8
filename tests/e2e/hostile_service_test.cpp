// A service that answers with what no page may reach: the shell refuses it and keeps its page.

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"

namespace dovra::e2e {
namespace {

using HostileServiceTest = ShellTest;

std::size_t requests_for(const test_service::TestService& service, std::string_view path) {
  std::size_t count = 0;
  for (const auto& request : service.record().requests()) count += request.path == path;
  return count;
}

// Disabled: WebKitGTK 2.50 ends the web process as soon as a page load is redirected to a file:
// URL, before the navigation policy or a web-process extension's send-request hears of the
// redirect, so the shell cannot refuse it yet (the window reloads its page instead).
TEST_F(HostileServiceTest, DISABLED_ARedirectToALocalFileIsRefusedAndThePageStays) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  const std::size_t reports = report_count();

  service().queue_action("local-file-redirect");
  ASSERT_TRUE(
      wait_until([&] { return requests_for(service(), "/app/to-local-file") == 1; }, kShortTimeout))
      << "the link was not followed";
  // The same page goes on polling: no reload, no new page, no second web process.
  EXPECT_TRUE(app_page_keeps_polling(request_count(), 8)) << "the app page is gone";
  EXPECT_EQ(requests_for(service(), "/app"), 1u);
  EXPECT_EQ(requests_for(service(), "/app/to-local-file"), 1u);
  EXPECT_EQ(report_count(), reports) << "a page was loaded again";
}

}  // namespace
}  // namespace dovra::e2e
