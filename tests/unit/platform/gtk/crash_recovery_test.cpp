/*
 * Real web views lose their web process here, by SIGKILL or by outgrowing a memory limit, and the
 * recovery is followed through the process's own log. A test installs a recording sink before it
 * makes the window, then pumps the main loop until the number of records shows that an end was
 * noticed. Three ends in a row must each give a warning and a reload, the fourth an error and the
 * crash page. The size of the default memory limit is checked apart from this, by plain
 * arithmetic.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/builtin_pages.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/web_settings.hpp"
#include "platform/gtk/website_data.hpp"
#include "support/log/log.hpp"
#include "tests/unit/platform/gtk/gtk_test_support.hpp"

namespace dovra::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

// A quarter of 8 GiB is 2048 MiB and of 12 GiB is 3072 MiB, both used as they are. A quarter of 2
// GiB would be 512 MiB and is raised to 1024; a quarter of 64 GiB would be 16384 MiB and is cut to
// 4096. A machine size of 0 also gets the lower bound.
TEST(WebProcessMemoryLimit, IsAQuarterOfTheMachineBetweenOneAndFourGiB) {
  constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;
  EXPECT_EQ(web_process_memory_limit_mib(0), 1024u);
  EXPECT_EQ(web_process_memory_limit_mib(2 * GiB), 1024u);
  EXPECT_EQ(web_process_memory_limit_mib(8 * GiB), 2048u);
  EXPECT_EQ(web_process_memory_limit_mib(12 * GiB), 3072u);
  EXPECT_EQ(web_process_memory_limit_mib(64 * GiB), 4096u);
}

// Every web process started for this test process, at any depth (the engine may start them
// through a sandbox helper).
std::vector<pid_t> web_processes() {
  // Both maps are filled in one pass over /proc before any ancestry is followed, because a child
  // may be listed before its parent.
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    // Only the entries made of digits alone are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read, so one without a readable stat line is
    // passed over.
    if (!std::getline(stat, line)) continue;
    // The process name stands in parentheses and may hold spaces or parentheses itself, so it runs
    // from the first '(' to the last ')'. From "42 (a) b) S 7" this takes the name "a) b", and the
    // text after it gives state S and parent 7.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    const pid_t pid = std::stoi(name);
    parents[pid] = parent;
    names[pid] = line.substr(open + 1, close - open - 1);
  }
  std::vector<pid_t> found;
  for (const auto& [pid, comm] : names) {
    // The kernel cuts the names it reports to 15 characters, which is shorter than
    // "WebKitWebProcess", so a prefix is compared.
    if (!comm.starts_with("WebKitWebProc")) continue;
    // The walk goes from parent to parent until it meets this test process. A parent that was not
    // recorded reads as 0 from the map, which ends the walk just as process 1 does.
    for (pid_t up = parents[pid]; up > 1; up = parents[up]) {
      if (up == getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// Installed as the process's log sink for one test.
class RecordingSink final : public log::Sink {
 public:
  struct Record {
    LogLevel level;
    std::string target;
    std::string message;
  };
  void write(LogLevel level, std::string_view target, std::string_view text) override {
    std::lock_guard lock(mutex_);
    // The views are copied into strings, as a record is read long after this call has returned.
    records_.push_back({level, std::string(target), std::string(text)});
  }
  // Returns a copy, so a caller can go through the records while more are being written.
  std::vector<Record> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

// Keeps a recording sink installed while it lives.
class InstalledSink {
 public:
  std::vector<RecordingSink::Record> records() const { return sink_->records(); }

 private:
  // Declared before the scoped installation that uses it, so the sink is made first and destroyed
  // last.
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  log::ScopedSink installed_{sink_};
};

TEST(GtkWebProcessCrash, ReloadsThreeTimesInARowThenShowsTheCrashPage) {
  InstalledSink log;
  auto window = build(hidden_window("crashing", BuiltinPage{"icon.svg"}));
  ASSERT_TRUE(window);
  WebKitWebView* view = view_of(*window);
  const auto page = builtin_page_url("icon.svg");
  ASSERT_TRUE(wait_for_page(view, "document.readyState === 'complete'"));

  // Rounds 1 to 3 are answered by a reload and round 4 by the crash page. A round ends only when a
  // page is complete again, so that the next one finds a new web process to kill.
  for (std::size_t crash = 1; crash <= 4; ++crash) {
    SCOPED_TRACE(crash);
    auto processes = web_processes();
    ASSERT_FALSE(processes.empty());
    for (pid_t pid : processes) kill(pid, SIGKILL);
    // A new log record is the sign that the shell noticed the end; killing again before that could
    // make two ends look like one.
    ASSERT_TRUE(pump_until([&] { return log.records().size() == crash; }));
    ASSERT_TRUE(wait_for_page(view, "document.readyState === 'complete'"));
  }
  ASSERT_TRUE(wait_for_page(view, "document.getElementById('try-again')"));

  const auto records = log.records();
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].level, LogLevel::warn);
    EXPECT_EQ(records[i].target, "dovra::window");
    EXPECT_EQ(records[i].message, "the web process of window crashing crashed on " + page +
                                      "; loading the page again (" + std::to_string(i + 1) +
                                      " of 3 in a row)");
  }
  EXPECT_EQ(records[3].level, LogLevel::error);
  EXPECT_EQ(records[3].message, "the web process of window crashing crashed on " + page +
                                    "; it was loaded again 3 times in a row and never stayed "
                                    "up for 10 minutes, so the crash page is shown instead");

  // The crash page stands in for the page; its button loads the page again.
  EXPECT_EQ(uri_of(view), page);
  EXPECT_EQ(evaluate(view, "document.getElementById('what').textContent"),
            "The process showing this page crashed.");
  // The button is a link to the page's own address, which is how it can load the page again
  // without any help from the shell.
  EXPECT_EQ(evaluate(view, "document.getElementById('try-again').href"), page);
  evaluate(view, "document.getElementById('try-again').click()");
  // The crash page is itself a complete document, so the missing button is what tells the reloaded
  // page from it.
  EXPECT_TRUE(wait_for_page(view,
                            "document.getElementById('try-again') === null && "
                            "document.readyState === 'complete'"));
  gtk_widget_destroy(GTK_WIDGET(native_window_of(*window)));
}

class NoHost final : public WindowHost {
 public:
  void quit_requested() override {}
};

// A page that grows by `mib_per_tick` MiB ten times a second and never lets go: under a
// memory limit its process is ended again and again, each time some while after loading.
std::string leaking_page(int mib_per_tick) {
  // Filling each block makes its memory really used rather than just reserved, and the array keeps
  // it from being collected. At 2 MiB per tick the page grows about 20 MiB a second, so a limit of
  // 300 MiB is reached in about 15 seconds.
  return "data:text/html,<title>leak</title><script>const kept = [];"
         "setInterval(() => { const block = new Uint8Array(" +
         std::to_string(mib_per_tick) +
         " * 1048576); block.fill(7); kept.push(block); }, 100);</script>";
}

TEST(GtkWebProcessCrash, APageThatLeaksUnderTheMemoryLimitEndsOnTheCrashPage) {
  InstalledSink log;
  // A web context of its own with a small limit, polled often, so the test takes seconds.
  auto context = make_web_context(std::nullopt, {.limit_mib = 300, .poll_seconds = 1});
  auto settings = make_web_settings();
  NoHost host;
  // The environment holds plain pointers to the context, the settings and the host, so all three
  // are declared before the window and outlive it.
  const WindowEnvironment environment{
      .web_context = context.get(), .settings = settings.get(), .title = "leak", .host = &host};
  const std::string page = leaking_page(2);
  // On screen: the engine slows the timers of a hidden page down.
  auto description = hidden_window("leaking", url::parse(page).value());
  description.visible = true;
  // A window of its own, outside any application: its events go nowhere.
  auto window = GtkWebWindow::create(environment, std::move(description), {});
  ASSERT_TRUE(window);
  WebKitWebView* view = (*window)->web_view();

  const auto started = std::chrono::steady_clock::now();
  // About 20 s from one end to the next here: too far apart for a budget per minute.
  ASSERT_TRUE(pump_until([&] { return log.records().size() >= 4; }, 240s))
      << log.records().size() << " ends";
  ASSERT_TRUE(wait_for_page(view, "document.getElementById('try-again') !== null"));
  std::cout << "4 ends under the memory limit in "
            << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                started)
                   .count()
            << " s\n";

  const auto records = log.records();
  const std::string ended =
      "the web process of window leaking was ended because it used more "
      "memory than allowed on ";
  // Only the start and the end of each message are compared; the page's long data address stands
  // between them.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].level, LogLevel::warn);
    EXPECT_TRUE(records[i].message.starts_with(ended)) << records[i].message;
    EXPECT_TRUE(records[i].message.ends_with("; loading the page again (" + std::to_string(i + 1) +
                                             " of 3 in a row)"))
        << records[i].message;
  }
  EXPECT_EQ(records[3].level, LogLevel::error);
  EXPECT_TRUE(records[3].message.starts_with(ended)) << records[3].message;
  EXPECT_TRUE(records[3].message.ends_with("so the crash page is shown instead"))
      << records[3].message;
  // The wait above accepts four or more records, so the exact count is checked here: once the
  // crash page is up, no further end may have been logged.
  EXPECT_EQ(records.size(), 4u);
  (*window)->discard_impl();
}

}  // namespace
}  // namespace dovra::platform::gtk::testing
