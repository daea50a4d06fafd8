// New-window requests of pages, made with real clicks so they carry a user gesture.

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"

namespace dovra::e2e {
namespace {

using test_service::PageReport;
using NewWindowTest = ShellTest;

TEST_F(NewWindowTest, WindowOpenOfAnAppPageOpensAChildWindowEachTime) {
  ASSERT_TRUE(launch_shell().ok());
  const auto app = wait_for_app_page();
  ASSERT_TRUE(app.has_value()) << "the app page never reported";
  // The main window's id is taken while it is the only window; later it could not be told from the
  // children by count alone.
  const std::optional<WindowId> main_window = wait_for_window_count(1);
  ASSERT_TRUE(main_window.has_value());
  // Computed once from the app page's first report and used for both clicks, which holds as long
  // as the main page keeps its layout.
  const auto open_child = control_centre(*app, "open-child");
  ASSERT_TRUE(open_child.has_value());

  for (std::size_t child = 1; child <= 2; ++child) {
    SCOPED_TRACE("child " + std::to_string(child));
    // Taken before the click. Without it the second round would be satisfied by the first child's
    // report and prove nothing.
    const std::size_t from = report_count();
    ASSERT_TRUE(click_in_page(*main_window, *app, *open_child).ok());
    const auto report = service().record().wait_for_page_report("child", kPageTimeout, from);
    ASSERT_TRUE(report.has_value()) << "no child page reported";

    // A full shell window: the same shell object as the main window's page.
    const auto& shell = report->body.at("shell");
    EXPECT_EQ(shell.at("type"), "object");
    // Compared with what the main page reported rather than with a fixed text, so a change to the
    // shell object needs no change here as long as both windows get the same one.
    EXPECT_EQ(shell.at("json"), app->body.at("shell").at("json"));
    EXPECT_EQ(shell.at("frozen"), true);
    EXPECT_EQ(report->body.at("hasOpener"), true);
    EXPECT_EQ(report->body.at("width"), 1024);
    EXPECT_EQ(report->body.at("height"), 768);
    // Earlier children stay open, so the count goes to 2 in the first round and 3 in the second.
    EXPECT_TRUE(wait_for_window_count(1 + child).has_value())
        << shell_windows().size() << " windows";
  }
  EXPECT_TRUE(xdg_open().calls().empty());
}

TEST_F(NewWindowTest, AChildWindowTakesTheSizeAndPlaceThePageAsksFor) {
  ASSERT_TRUE(launch_shell().ok());
  const auto app = wait_for_app_page();
  ASSERT_TRUE(app.has_value()) << "the app page never reported";
  const std::optional<WindowId> main_window = wait_for_window_count(1);
  ASSERT_TRUE(main_window.has_value());
  // The button asks for 600x400 at 100, 80.
  const auto open_sized = control_centre(*app, "open-sized");
  ASSERT_TRUE(open_sized.has_value());

  ASSERT_TRUE(click_in_page(*main_window, *app, *open_sized).ok());
  // No start index is needed: no child page has been opened before in this test.
  const auto report = service().record().wait_for_page_report("child", kPageTimeout);
  ASSERT_TRUE(report.has_value()) << "no child page reported";
  EXPECT_EQ(report->body.at("width"), 600);
  EXPECT_EQ(report->body.at("height"), 400);

  // The page may report before the desktop lists its window, so the loop below must not run until
  // both windows are there.
  ASSERT_TRUE(wait_for_window_count(2).has_value());
  // Stays empty if the other window's geometry cannot be read, which the assertion after the loop
  // turns into a failure.
  std::optional<Geometry> child;
  for (WindowId window : shell_windows()) {
    if (window == *main_window) continue;
    const Result<Geometry> geometry = desktop().geometry(window);
    if (geometry) child = *geometry;
  }
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->x, 100);
  EXPECT_EQ(child->y, 80);
  EXPECT_EQ(child->width, 600);
  // The page's 400 pixels, with the window's menu bar above them (as tall as the main
  // window's: its height less its page's).
  const auto main_geometry = desktop().geometry(*main_window);
  ASSERT_TRUE(main_geometry);
  // For example, a main window 798 high whose page reports 768 gives a bar of 30, and the child
  // must then be 430 high. A missing viewport height counts as 0 and would make the bar as tall as
  // the whole window.
  const int bar = main_geometry->height - app->body.at("viewport").value("height", 0);
  EXPECT_GT(bar, 0);
  EXPECT_EQ(child->height, 400 + bar);
}

TEST_F(NewWindowTest, ANewTabLinkToAnotherSiteGoesToTheOpener) {
  ASSERT_TRUE(launch_shell().ok());
  const auto app = wait_for_app_page();
  ASSERT_TRUE(app.has_value()) << "the app page never reported";
  const std::optional<WindowId> main_window = wait_for_window_count(1);
  ASSERT_TRUE(main_window.has_value());
  const auto new_tab_link = control_centre(*app, "blank-elsewhere");
  ASSERT_TRUE(new_tab_link.has_value());

  ASSERT_TRUE(click_in_page(*main_window, *app, *new_tab_link).ok());
  ASSERT_TRUE(wait_until([&] { return !xdg_open().calls().empty(); }, kShortTimeout))
      << "xdg-open was not called";

  EXPECT_EQ(xdg_open().calls(), std::vector<std::string>{service().other_origin() + "/elsewhere"});
  // Checked before the windows are counted, which gives a window opened by mistake time to appear.
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the app page is gone";
  EXPECT_EQ(shell_windows().size(), 1u);
  EXPECT_FALSE(index_of(service().record().requests(), "/elsewhere").has_value());
}

}  // namespace
}  // namespace dovra::e2e
