#include "platform/web_process_recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace dovra::platform {
namespace {

using namespace std::chrono_literals;

// One line per event: the page loaded, or its process ended, `at` seconds after the start;
// `reload` is the budget's answer to an end.
struct BudgetStep {
  enum { loaded, ended } event;
  int at;
  const char* page;
  bool reload;
};
constexpr const char* kApp = "https://svc.example/app";
constexpr const char* kInbox = "https://svc.example/app/inbox";
BudgetStep loaded(int at, const char* page = kApp) { return {BudgetStep::loaded, at, page, true}; }
BudgetStep ended(int at, bool reload = true, const char* page = kApp) {
  return {BudgetStep::ended, at, page, reload};
}

void run_budget(const char* name, const std::vector<BudgetStep>& steps) {
  SCOPED_TRACE(name);
  ReloadBudget budget({.max_reloads = 3, .stretch = 600s});
  const ReloadBudget::Clock::time_point start{};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    const auto now = start + std::chrono::seconds(step.at);
    if (step.event == BudgetStep::loaded) {
      budget.page_loaded(step.page, now);
    } else {
      EXPECT_EQ(budget.reload_after_end(step.page, now), step.reload) << "step " << i;
    }
  }
}

TEST(ReloadBudget, StopsAfterThreeReloadsInARowWithoutASuccessfulStretch) {
  // A page that leaks to the limit in 100 s: far apart, but never a successful stretch.
  run_budget("slow leak", {loaded(0), ended(100), loaded(101), ended(200), loaded(201), ended(300),
                           loaded(301), ended(400, false)});
  // Ends before the page ever finished loading count the same.
  run_budget("crash while loading", {ended(1), ended(2), ended(3), ended(4, false)});
  // Ten minutes up after loading is a success: the count starts again.
  run_budget("successful stretch", {loaded(0), ended(10), loaded(11), ended(20), loaded(21),
                                    ended(621), ended(622), ended(623), ended(624, false)});
  // Up for ten minutes before loading finished is not: the stretch counts from the load.
  run_budget("never loaded", {ended(0), ended(700), ended(1400), ended(2100, false)});
  // Another page begins a sequence of its own.
  run_budget("another page",
             {ended(1), ended(2), ended(3), ended(4, true, kInbox), ended(5, true, kInbox),
              ended(6, true, kInbox), ended(7, false, kInbox)});
  // After the crash page, "Try again" starts anew.
  run_budget("after giving up", {ended(1), ended(2), ended(3), ended(4, false), loaded(5), ended(6),
                                 ended(7), ended(8), ended(9, false)});
}

TEST(CrashPage, EscapesWhatItShowsAndLogsNoQuery) {
  const auto page = crash_page_html("https://svc.example/app?a=1&b=\"<x>\"", "It <crashed>.");
  EXPECT_NE(page.find("href=\"https://svc.example/app?a=1&amp;b=&quot;&lt;x&gt;&quot;\""),
            std::string::npos);
  EXPECT_NE(page.find("It &lt;crashed&gt;."), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(url_for_log("https://svc.example/app?token=secret#x"), "https://svc.example/app");
}

TEST(RecoveryAfterEnd, ReloadsWithinTheBudgetThenShowsTheCrashPageAndNeverAfterADeliberateEnd) {
  ReloadBudget budget({.max_reloads = 1, .stretch = 600s});
  const ReloadBudget::Clock::time_point start{};
  const std::string url = "https://svc.example/app?token=secret";

  auto step = recovery_after_end(budget, "main", url, "crashed", false, start);
  EXPECT_EQ(step.action, RecoveryStep::Action::reload);
  EXPECT_EQ(step.log_message,
            "the web process of window main crashed on https://svc.example/app; loading the page "
            "again (1 of 1 in a row)");

  step = recovery_after_end(budget, "main", url, "crashed", false, start + 1s);
  EXPECT_EQ(step.action, RecoveryStep::Action::show_crash_page);
  EXPECT_EQ(step.level, LogLevel::error);
  EXPECT_EQ(step.log_message,
            "the web process of window main crashed on https://svc.example/app; it was loaded "
            "again 1 times in a row and never stayed up for 10 minutes, so the crash page is "
            "shown instead");
  EXPECT_NE(step.crash_page.find("The process showing this page crashed."), std::string::npos);
  EXPECT_NE(step.crash_page.find("It stopped working several times in a row, so it is no longer "
                                 "reloaded automatically."),
            std::string::npos);

  for (const auto& [where, deliberate] : {std::pair{url, true}, std::pair{std::string(), false}}) {
    step =
        recovery_after_end(budget, "main", where, "was ended by the shell", deliberate, start + 2s);
    EXPECT_EQ(step.action, RecoveryStep::Action::nothing);
    EXPECT_EQ(step.level, LogLevel::warn);
  }
}

}  // namespace
}  // namespace dovra::platform
