// The app badge and the shell's presence once its main window is closed, on the test's
// private session bus: a stand-in tray (StatusNotifierWatcher with a host) that also listens
// to the launcher-entry signal receives the count a real service page sets; the tray menu's
// Show brings the closed main window back and its Quit ends the shell. Without a tray, the
// first close shows a one-time notice through the desktop's notification service (a stand-in)
// and no later close does, not even after a restart.

#include <gio/gio.h>

#include <algorithm>
#include <string_view>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::e2e {
namespace {

constexpr std::string_view kLauncherUri = "application://com.dovra.desktop.desktop";

// A program on the test's bus that records what it sees, one line each.
class RecordingStandIn {
 public:
  static Result<RecordingStandIn> start(const char* program, const harness::Environment& env,
                                        const std::filesystem::path& work, std::string name) {
    const auto record = work / name;
    const auto ready = work / (name + "-ready");
    const auto log = work / (name + ".log");
    auto process = harness::ChildProcess::launch(harness::LaunchOptions{
        .argv = {program, record.string(), ready.string()},
        .environment = env,
        .output = log,
        .descriptor_3 = std::nullopt,
    });
    if (!process) return process.error();
    if (!wait_until([&] { return std::filesystem::exists(ready); }, kShortTimeout)) {
      // The program's own output goes into the error, since a timeout alone would not tell why it
      // failed to come up.
      return make_error(name + " did not start: " + harness::read_file(log));
    }
    return RecordingStandIn(std::move(*process), record);
  }

  std::vector<std::string> lines() const { return harness::read_lines(record_); }
  // Reads the record afresh on every call and matches the text anywhere in a line, so a short text
  // also counts longer lines: "title Dovra" counts "title Dovra (7)" as well.
  std::size_t count_of(std::string_view text) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& line) {
      return line.find(text) != std::string::npos;
    }));
  }
  // A line recorded before the call satisfies this at once. To see that something happened again,
  // wait for a higher count_of instead.
  bool waits_for(std::string_view text) const {
    return wait_until([&] { return count_of(text) > 0; }, kShortTimeout);
  }
  void stop() { process_.stop(); }

 private:
  RecordingStandIn(harness::ChildProcess process, std::filesystem::path record)
      : process_(std::move(process)), record_(std::move(record)) {}
  harness::ChildProcess process_;
  std::filesystem::path record_;
};

class PresenceTest : public ShellTest {
 protected:
  void TearDown() override {
    ShellTest::TearDown();
    for (auto* stand_in : {&tray_, &notifications_}) {
      if (*stand_in) (*stand_in)->stop();
    }
  }

  void start_tray() {
    auto started = RecordingStandIn::start(DOVRA_E2E_TRAY, environment(), home().work(), "tray");
    ASSERT_TRUE(started.ok()) << started.error().message;
    tray_.emplace(std::move(*started));
  }
  void start_notifications() {
    auto started = RecordingStandIn::start(DOVRA_E2E_NOTIFICATIONS, environment(), home().work(),
                                           "notifications");
    ASSERT_TRUE(started.ok()) << started.error().message;
    notifications_.emplace(std::move(*started));
  }

  std::optional<test_service::PageReport> after_action(const std::string& action,
                                                       std::string_view page) {
    // Taken before the action is queued: older reports of the same page are skipped, and one that
    // comes back at once still lies after this index.
    const std::size_t from = report_count();
    service().queue_action(action);
    return service().record().wait_for_page_report(page, kPageTimeout, from);
  }

  // Clicks a tray menu item as a tray host does: the item's dbusmenu Event "clicked".
  Result<void> click_tray_item(int id) {
    std::string item;
    for (const auto& line : tray_->lines()) {
      // The last registration wins, so an item registered later replaces an earlier one. What
      // follows the prefix is the bus name that the call below is sent to.
      if (line.starts_with("registered ")) item = line.substr(std::string("registered ").size());
    }
    if (item.empty()) return make_error("no item registered with the tray");
    const auto address = environment().get("DBUS_SESSION_BUS_ADDRESS");
    if (!address) return make_error("the test has no session bus");
    GError* error = nullptr;
    // A connection made from an address must be told to authenticate and to say hello to the
    // message bus; without the second flag it would have no name on the bus and could not call the
    // item.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
      auto failure = make_error(std::string("cannot reach the bus: ") + error->message);
      g_error_free(error);
      return failure;
    }
    // The arguments are the item's id, the event's name, its data and a timestamp, with zeros for
    // the last two. The call takes over the floating variants, so a failure leaves none to free.
    // It blocks for at most five seconds, and success means that the item has replied.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // Released before the reply is looked at, so both outcomes free it; the reply holds its own
    // reference.
    g_object_unref(bus);
    if (!reply) {
      auto failure = make_error(std::string("the menu did not take the click: ") + error->message);
      g_error_free(error);
      return failure;
    }
    g_variant_unref(reply);
    return {};
  }

  // Where the shell keeps, across restarts, that the notice was shown.
  std::filesystem::path notice_flag() const {
    return home().config() / "com.dovra.desktop" / "background-notice.json";
  }

  std::optional<RecordingStandIn> tray_;
  std::optional<RecordingStandIn> notifications_;
};

TEST_F(PresenceTest, TheServicePagesBadgeReachesTheLauncherAndTheTray) {
  start_tray();
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value());
  ASSERT_TRUE(tray_->waits_for("registered org.kde.StatusNotifierItem-"));
  ASSERT_TRUE(tray_->waits_for("menu Show Dovra|---|Quit"));

  ASSERT_TRUE(after_action("badge-7", "badge-set"));
  const std::string seven = "launcher " + std::string(kLauncherUri) + " count 7 visible true";
  EXPECT_TRUE(tray_->waits_for(seven)) << harness::read_file(home().work() / "tray");
  EXPECT_TRUE(tray_->waits_for("title Dovra (7)"));
  EXPECT_TRUE(tray_->waits_for("menu Show Dovra|7 unread(off)|---|Quit"));

  ASSERT_TRUE(after_action("badge-clear", "badge-cleared"));
  const std::string cleared = "launcher " + std::string(kLauncherUri) + " count 0 visible false";
  EXPECT_TRUE(tray_->waits_for(cleared)) << harness::read_file(home().work() / "tray");
  // "title Dovra" at the start, with "(7)", and again without.
  EXPECT_TRUE(wait_until([&] { return tray_->count_of("title Dovra") >= 3; }, kShortTimeout))
      << "the title did not lose its count";
  // The startup menu already left one such line, so waits_for would pass without any change. The
  // line with "7 unread(off)" doesn't contain this text, which makes a second match the menu after
  // clearing.
  EXPECT_TRUE(
      wait_until([&] { return tray_->count_of("menu Show Dovra|---|Quit") >= 2; }, kShortTimeout))
      << "the menu kept the count";

  // Wrong values are refused by the page's call and reach nobody; frames get no functions.
  const std::size_t updates = tray_->count_of("launcher ");
  const auto probe = after_action("badge-probe", "badge");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->body.value("set", ""), "function");
  EXPECT_EQ(probe->body.value("clear", ""), "function");
  EXPECT_EQ(probe->body.value("negative", ""), "TypeError");
  EXPECT_EQ(probe->body.value("text", ""), "TypeError");
  EXPECT_EQ(probe->body.value("notANumber", ""), "TypeError");
  EXPECT_EQ(probe->body.value("sameOriginFrame", ""), "undefined");
  EXPECT_EQ(probe->body.value("sandboxedFrame", ""), "undefined");
  // Signals keep their order: one more real change shows whether anything came before it.
  ASSERT_TRUE(after_action("badge-clear", "badge-cleared"));
  ASSERT_TRUE(after_action("badge-7", "badge-set"));
  // The first match dates from the start of the test. When the second is recorded, anything sent
  // ahead of it is recorded too, which makes the exact total below meaningful: with two launcher
  // lines before, it must be three.
  ASSERT_TRUE(wait_until([&] { return tray_->count_of(seven) == 2; }, kShortTimeout));
  EXPECT_EQ(tray_->count_of("launcher "), updates + 1) << "a refused or unchanged badge was sent";
}

TEST_F(PresenceTest, TheTraysShowBringsBackTheClosedWindowAndQuitEndsTheShell) {
  start_tray();
  // Runs so that its empty record can show that closing with a tray raises no notice.
  start_notifications();
  ASSERT_TRUE(launch_shell().ok());
  const auto window = wait_for_window_count(1);
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_app_page().has_value());
  ASSERT_TRUE(tray_->waits_for("registered "));
  // The tray's record shows its side of the registration; this checks the shell's side before the
  // close, which takes another course without a tray.
  ASSERT_TRUE(logged("the tray shows the shell's icon"));

  ASSERT_TRUE(desktop().request_close(*window).ok());
  ASSERT_TRUE(wait_until([&] { return shell_windows().empty(); }, kShortTimeout));
  // Item 1 of the menu is Show, and item 4 further down is Quit.
  ASSERT_TRUE(click_tray_item(1).ok());
  // Comparing ids demands the same window as before the close; a newly created one would fail.
  EXPECT_EQ(wait_for_window_count(1), window) << "Show did not bring the main window back";
  // With a tray, closing says nothing.
  EXPECT_TRUE(notifications_->lines().empty());

  ASSERT_TRUE(click_tray_item(4).ok());
  // A timeout gives no exit status and fails here just as a nonzero status does.
  EXPECT_EQ(wait_for_shell_exit(kShortTimeout), 0) << "Quit did not end the shell";
}

TEST_F(PresenceTest, WithoutATrayTheFirstCloseSaysTheShellRunsOnOnceForGood) {
  start_notifications();
  ASSERT_TRUE(launch_shell().ok());
  auto window = wait_for_window_count(1);
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_app_page().has_value());

  ASSERT_TRUE(desktop().request_close(*window).ok());
  ASSERT_TRUE(wait_until([&] { return shell_windows().empty(); }, kShortTimeout));
  // Waiting for the line also guarantees that front() below has something to return.
  ASSERT_TRUE(notifications_->waits_for("Notify\tDovra\tDovra is still running\t"));
  const auto notice = notifications_->lines().front();
  EXPECT_NE(notice.find("open Dovra again"), std::string::npos) << notice;
  EXPECT_NE(notice.find("Ctrl+Q"), std::string::npos) << notice;
  EXPECT_NE(notice.find("com.dovra.desktop"), std::string::npos) << notice;

  // Back by a second launch, closed again: nothing more.
  ASSERT_TRUE(run_second_launch({}).ok());
  window = wait_for_window_count(1);
  ASSERT_TRUE(window);
  ASSERT_TRUE(desktop().request_close(*window).ok());
  ASSERT_TRUE(wait_until([&] { return shell_windows().empty(); }, kShortTimeout));
  // The shell is ended before counting: once it has exited it can send no late notice, so no delay
  // is needed to prove that none comes.
  ASSERT_TRUE(quit_shell().ok());
  EXPECT_EQ(notifications_->count_of("Notify"), 1u);
  // Checked before the relaunch, since this file is what the next run has to go by.
  EXPECT_TRUE(std::filesystem::exists(notice_flag()));

  // Nor after a restart.
  ASSERT_TRUE(launch_shell().ok());
  window = wait_for_window_count(1);
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_app_page().has_value());
  ASSERT_TRUE(desktop().request_close(*window).ok());
  ASSERT_TRUE(wait_until([&] { return shell_windows().empty(); }, kShortTimeout));
  ASSERT_TRUE(quit_shell().ok());
  EXPECT_EQ(notifications_->count_of("Notify"), 1u) << "the notice came again after a restart";
}

}  // namespace
}  // namespace dovra::e2e
