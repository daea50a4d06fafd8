// Where a page's navigations end up: outside URLs go to the desktop's opener and the app page
// stays; other schemes go nowhere.

#include <algorithm>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"

namespace dovra::e2e {
namespace {

using NavigationTest = ShellTest;

// Works on a copy of the request record, so false only means "not asked for up to now". The tests
// call it last, once the opener was reached and the page has polled on, which gives a stray load
// time to show up.
bool was_requested(const test_service::TestService& service, std::string_view path) {
  const auto requests = service.record().requests();
  return index_of(requests, path).has_value();
}

// Keeps the matching lines in their order and gives an empty list when there are none, so the
// tests can ask both for silence and for an exact number of records. The match is a plain
// substring.
std::vector<std::string> lines_containing(const std::vector<std::string>& lines,
                                          std::string_view text) {
  std::vector<std::string> found;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
               [&](const std::string& line) { return line.find(text) != std::string::npos; });
  return found;
}

TEST_F(NavigationTest, OutsideUrlsGoToTheOpenerWhileTheAppPageStays) {
  struct Case {
    std::string action;  // what the app page does (see the service's app page)
    std::string opened;
  };
  const Case cases[] = {
      {"pricing", service().origin() + "/pricing"},  // same-window link, not an app page
      {"mailto", "mailto:hello@dovra.example"},
      {"foreign-frame", service().other_origin() + "/elsewhere"},  // a frame of another site
  };
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";

  // Opener calls already accounted for. The recorder's list grows over the cases, so each round
  // waits for more than this and then asks for exactly one more: in the second round `calls` is 1,
  // the wait ends at 2 and an extra call would fail the check.
  std::size_t calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    service().queue_action(c.action);
    ASSERT_TRUE(wait_until([&] { return xdg_open().calls().size() > calls; }, kShortTimeout))
        << "xdg-open was not called";
    const std::vector<std::string> opened = xdg_open().calls();
    ASSERT_EQ(opened.size(), calls + 1);
    EXPECT_EQ(opened.back(), c.opened);
    calls = opened.size();
    // The request count is taken here, after the opener was called, so polls made before the
    // navigation do not pass for a living page.
    EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the app page is gone";
  }

  EXPECT_FALSE(was_requested(service(), "/pricing")) << "the window loaded /pricing";
  EXPECT_FALSE(was_requested(service(), "/elsewhere")) << "the frame of another site loaded";
  EXPECT_TRUE(lines_containing(shell_output(), "could not open").empty());
}

TEST_F(NavigationTest, AFileLinkDoesNothingAndWritesNoRecord) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";

  // The mail link after it shows that the page went on and the shell handled what followed.
  service().queue_action("file");
  service().queue_action("mailto");
  ASSERT_TRUE(wait_until([&] { return !xdg_open().calls().empty(); }, kShortTimeout));

  // Compares the whole list: the file link was queued first, so had it reached the opener it would
  // stand before the mail link.
  EXPECT_EQ(xdg_open().calls(), std::vector<std::string>{"mailto:hello@dovra.example"});
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the app page is gone";
  EXPECT_TRUE(lines_containing(shell_output(), "file:").empty());
}

TEST_F(NavigationTest, AFailingOpenerIsLoggedOnceAndThePageStays) {
  // Set before the launch, so that already the first xdg-open fails.
  ASSERT_TRUE(xdg_open().set_exit_status(1).ok());
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";

  service().queue_action("pricing");
  const std::string url = service().origin() + "/pricing";
  // Stops before the reason, which is left open; only the prefix with the URL has to match.
  const std::string record = "[dovra::window][ERROR] could not open " + url + " in the browser: ";
  ASSERT_TRUE(
      wait_until([&] { return !lines_containing(shell_output(), record).empty(); }, kShortTimeout))
      << "no record containing '" << record << "'";

  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the app page is gone";
  // Counts by the shorter text, so a second record about another URL or with another ending would
  // be noticed too.
  EXPECT_EQ(lines_containing(shell_output(), "could not open").size(), 1u);
  EXPECT_EQ(xdg_open().calls(), std::vector<std::string>{url});
  EXPECT_FALSE(was_requested(service(), "/pricing"));
}

TEST_F(NavigationTest, TheWindowsGoOnWhileTheOpenerIsStillRunning) {
  ASSERT_TRUE(xdg_open().hold().ok());
  // A failed ASSERT leaves the test at once, and the held xdg-open would then stay held. The
  // destructor releases it on every way out; after the explicit release below it runs a second
  // time, and its result is dropped.
  struct ReleaseAtEnd {
    const XdgOpenRecorder& recorder;
    ~ReleaseAtEnd() { (void)recorder.release(); }
  } release_at_end{xdg_open()};
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";

  service().queue_action("pricing");
  ASSERT_TRUE(wait_until([&] { return xdg_open().calls().size() == 1; }, kShortTimeout))
      << "xdg-open was not called";
  // The first xdg-open has not exited, yet the page polls and the next link is handled.
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the page stopped answering";
  service().queue_action("mailto");
  ASSERT_TRUE(wait_until([&] { return xdg_open().calls().size() == 2; }, kShortTimeout))
      << "the second link waited for the first xdg-open";

  // Let go before the last checks, so that they also cover the shell's handling of an opener that
  // ends late: it must not be logged as a failure.
  ASSERT_TRUE(xdg_open().release().ok());
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the app page is gone";
  EXPECT_TRUE(lines_containing(shell_output(), "could not open").empty());
}

}  // namespace
}  // namespace dovra::e2e
