// Page commands in real web views: the built-in splash page, and requests from anything but
// the top frame's own document, through the GTK bridge, the dispatcher and the shell's
// access tables.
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
        std::make_shared<config::AccessControl>(config::builtin_access_tables()), offered);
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
                                     command_bridge_page_script()};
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

// What the engine shows a page of the bridge: nothing but the frozen page half. A message a
// script dispatched itself never reaches the shell; one past the bound reaches it as a line
// only. Both are sent before a real call, whose answer comes after theirs would have. (The
// splash page allows no frame scripts; the end-to-end tests send requests from frames.)
TEST_F(GtkCommands, PageScriptsSeeNoHandlerAndOnlyTheTopDocumentsOwnPostsAreAnswered) {
  WebKitWebView* view = open_splash();
  EXPECT_EQ(evaluate(view,
                     "typeof (window.webkit && window.webkit.messageHandlers && "
                     "window.webkit.messageHandlers.dovraBridge)"),
            "undefined");
  ::testing::internal::CaptureStderr();
  const auto sent = evaluate(view, R"js(
    window.__forged = {};
    const request = (id, args = {}) => ({ __dovraBridge: "request", id, cmd: "greet", args });
    const seen = (name) => (event) => {
      if (event.data && event.data.__dovraBridge === "answer" && event.data.id >= 1000) {
        window.__forged[name] = "answered";
      }
    };
    window.addEventListener("message", seen("any"));
    // A script's own MessageEvent claiming to come from the window itself.
    window.dispatchEvent(new MessageEvent("message",
      { data: request(1001), source: window, origin: location.origin }));
    // Arguments past the bound, from the top document itself.
    window.postMessage(request(1003, "x".repeat(1048577)), "*");
    "sent")js");
  EXPECT_EQ(sent, "sent");
  const auto real = call(view, "window.__DOVRA_INTERNALS__.invoke('greet')");
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(real, "failed: Command greet not found");
  EXPECT_EQ(evaluate(view, "JSON.stringify(window.__forged)"), "{}");
  EXPECT_EQ(log, "dovra: dropped a page command request larger than the bridge takes\n");
  EXPECT_EQ(requests_, 2) << "the oversized request and the real call";
}

}  // namespace
}  // namespace dovra::platform::gtk::testing
