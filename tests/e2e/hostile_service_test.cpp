// A service that answers with what no page may reach: the shell refuses it or bounds what it does.

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::e2e {
namespace {

using HostileServiceTest = ShellTest;

std::size_t requests_for(const test_service::TestService& service, std::string_view path) {
  std::size_t count = 0;
  for (const auto& request : service.record().requests()) count += request.path == path;
  return count;
}

constexpr std::string_view kReloaded = "loading the page again";
constexpr std::string_view kGaveUp = "so the crash page is shown instead";

// WebKitGTK 2.50 ends the web process as soon as a page load is redirected to a file: URL,
// before the navigation policy hears of the redirect, so the shell cannot refuse it. What it
// can do: log the end and load the page again, which here is the app page the link was on.
TEST_F(HostileServiceTest, ALinkRedirectedToALocalFileEndsTheProcessOnceAndTheAppPageComesBack) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  const std::size_t reports = report_count();

  service().queue_action("local-file-redirect");
  ASSERT_TRUE(wait_for_app_page(reports).has_value()) << "the app page did not come back";
  const auto output = shell_output();
  EXPECT_EQ(harness::count_lines_with(output, kReloaded), 1u);
  EXPECT_EQ(harness::count_lines_with(output, kGaveUp), 0u);
  EXPECT_EQ(requests_for(service(), "/app/to-local-file"), 1u);
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the app page is gone";
}

// An app page that is itself redirected to a file ends its process on every load: it is
// loaded again at most 3 times, each end is logged, and then the crash page is shown.
TEST_F(HostileServiceTest, AnAppPageRedirectedToALocalFileIsLoadedAgainAtMostThreeTimes) {
  service().set_app_redirects_to_local_file(true);
  ASSERT_TRUE(launch_shell().ok());

  ASSERT_TRUE(wait_until([&] { return harness::count_lines_with(shell_output(), kGaveUp) == 1; },
                         kPageTimeout))
      << "the crash page was never shown";
  const auto output = shell_output();
  EXPECT_EQ(harness::count_lines_with(output, kReloaded), 3u);
  EXPECT_EQ(harness::count_lines_with(output, "the web process of window main"), 4u);
  // The first load and the three loads again, each redirected.
  EXPECT_EQ(requests_for(service(), "/app"), 4u);
}

}  // namespace
}  // namespace dovra::e2e
