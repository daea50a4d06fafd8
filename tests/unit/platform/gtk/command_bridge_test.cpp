// Page commands in real web views: the built-in splash page and a forged request, through the
// GTK bridge, the dispatcher and the shell's access tables.
#include "platform/command_bridge.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "config/access_control.hpp"
#include "platform/services/page_commands.hpp"
#include "tests/unit/platform/gtk/gtk_test_support.hpp"

namespace dovra::platform::gtk::testing {
namespace {

class GtkCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::set<std::string, std::less<>> offered;
    for (const auto& row : kServicePageCommands) {
      for (const auto command : row.commands) {
        offered.insert("plugin:" + std::string(row.service) + "|" + std::string(command));
      }
    }
    dispatcher_ = std::make_shared<CommandDispatcher>(
        key_, std::make_shared<config::AccessControl>(config::builtin_access_tables()), offered);
    command_handler() = [this](const CommandRequest& request, const CommandReply& reply) {
      ++requests_;
      dispatcher_->dispatch(request, reply);
    };
  }
  void TearDown() override {
    command_handler() = nullptr;
    if (window_) gtk_widget_destroy(GTK_WIDGET(native_window_of(*window_)));
  }

  WebKitWebView* open_splash() {
    auto description = hidden_window("main", BuiltinPage{"index.html"});
    // The splash page probes a service that is not there and stays, showing its notice.
    description.top_frame_scripts = {"window.__DOVRA_DESKTOP__ = {origin: 'http://localhost:9'};",
                                     command_bridge_script(key_)};
    auto window = build(std::move(description));
    EXPECT_TRUE(window) << window.error().message;
    window_ = *window;
    WebKitWebView* view = view_of(*window_);
    EXPECT_TRUE(wait_for_page(view, "!document.getElementById('offline').hidden"));
    return view;
  }

  // Runs the call in the page and returns how its promise settled.
  std::string call(WebKitWebView* view, const std::string& expression) {
    const std::string slot = "window.__settled" + std::to_string(++calls_);
    evaluate(view, slot + " = null; (" + expression + ").then((v) => { " + slot +
                       " = 'answer: ' + JSON.stringify(v); }, (e) => { " + slot +
                       " = 'failed: ' + e; }); 0");
    if (!wait_for_page(view, slot + " !== null")) return "pending";
    return evaluate(view, slot);
  }

  std::string key_ = make_bridge_key();
  std::shared_ptr<CommandDispatcher> dispatcher_;
  std::optional<Window> window_;
  int requests_ = 0;
  int calls_ = 0;
};

TEST_F(GtkCommands, TheSplashPageGetsNotFoundForApplicationCommandsAndACLForServiceCommands) {
  WebKitWebView* view = open_splash();
  EXPECT_EQ(requests_, 0) << "the splash page made bridge requests by itself";
  EXPECT_EQ(call(view, "window.__DOVRA_INTERNALS__.invoke('greet', {})"),
            "failed: Command greet not found");
  EXPECT_EQ(call(view,
                 "window.__DOVRA_INTERNALS__.invoke('plugin:dialog|message', "
                 "{message: 'hello'})"),
            "failed: Command plugin:dialog|message not allowed by ACL");
  EXPECT_EQ(call(view, "window.__DOVRA_INTERNALS__.invoke('plugin:nothing|x')"),
            "failed: Command plugin:nothing|x not allowed by ACL");
}

TEST_F(GtkCommands, AForgedKeyGetsNoAnswerAndOneLineOnStandardError) {
  WebKitWebView* view = open_splash();
  ::testing::internal::CaptureStderr();
  // Sent first; the real call after it is answered in order, so by then the forged one would
  // have had its answer too.
  evaluate(view,
           "window.__forged = 'pending';"
           "window.webkit.messageHandlers.dovraBridge.postMessage("
           "  {cmd: 'greet', args: {}, key: '" +
               std::string(64, '0') +
               "'}).then("
               "  (v) => { window.__forged = 'answered ' + v; }, (e) => { window.__forged = "
               "'failed'; });"
               "0");
  const auto real = call(view, "window.__DOVRA_INTERNALS__.invoke('greet')");
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(real, "failed: Command greet not found");
  EXPECT_EQ(evaluate(view, "window.__forged"), "pending");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(log.find(key_), std::string::npos);
  EXPECT_EQ(log.find(std::string(64, '0')), std::string::npos);
}

}  // namespace
}  // namespace dovra::platform::gtk::testing
