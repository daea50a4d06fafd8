/*
 * Loads pages into real web views and checks what the shell adds around them: the built-in scheme
 * and its content policy, start-up scripts, the navigation hook, spell checking and recovery from
 * a crash. The fixture builds windows whose hook records each target before deciding on it, and
 * destroys them by label afterwards. Loads run in another process, so the tests pump the main loop
 * until a script or the recorded list shows the expected state. Where nothing should happen, they
 * pump for a fixed time and then look.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/builtin_pages.hpp"
#include "tests/unit/platform/gtk/gtk_test_support.hpp"

namespace dovra::platform::gtk::testing {
namespace {

class GtkPages : public ::testing::Test {
 protected:
  void TearDown() override { destroy_windows(labels_); }

  // A window whose navigations are recorded; those to denied.example are refused.
  Window open(const std::string& label, WindowUrl url, std::vector<std::string> scripts = {}) {
    auto description = hidden_window(label, std::move(url));
    description.top_frame_scripts = std::move(scripts);
    description.on_navigation = [this](const url::Url& target) {
      // The target is recorded before the decision, so a refused navigation is found by
      // navigated_to just like an allowed one.
      navigations_.push_back(target.href());
      return target.hostname() == "denied.example" ? PolicyDecision::deny : PolicyDecision::allow;
    };
    auto window = build(std::move(description));
    EXPECT_TRUE(window) << window.error().message;
    labels_.push_back(label);
    return *window;
  }

  bool navigated_to(const std::string& href) const {
    return std::find(navigations_.begin(), navigations_.end(), href) != navigations_.end();
  }

  std::vector<std::string> navigations_;
  std::vector<std::string> labels_;
};

TEST_F(GtkPages, BuiltinPagesAreServedUnderTheSchemeWithTheirPolicy) {
  // The splash page reads the shell object and probes a service that is not there.
  auto window = open("splash", BuiltinPage{"index.html"},
                     {"window.__DOVRA_DESKTOP__ = {origin: 'http://localhost:9'};"});
  WebKitWebView* view = view_of(window);

  // The notice shows only when splash.js ran, which the policy admits by its digest.
  ASSERT_TRUE(wait_for_page(view, "!document.getElementById('offline').hidden"));
  // An image that failed to load has a natural width of 0, so this shows that the picture was
  // served and decoded.
  EXPECT_EQ(evaluate(view, "document.querySelector('img').naturalWidth > 0"), "true");
  // An inline script added to the page runs at once if the policy admits it, and typeof would then
  // give "number". The answer "undefined" means it was blocked.
  EXPECT_EQ(evaluate(view,
                     "(() => {"
                     "  const script = document.createElement('script');"
                     "  script.textContent = 'window.__inline = 1';"
                     "  document.body.appendChild(script);"
                     "  return typeof window.__inline;"
                     "})()"),
            "undefined");
  EXPECT_TRUE(navigated_to(builtin_page_url("index.html")));

  // Any path outside the assets shows the splash page.
  webkit_web_view_load_uri(view, builtin_page_url("missing/page").c_str());
  ASSERT_TRUE(wait_for_page(view,
                            "location.pathname === '/missing/page' && "
                            "!!document.getElementById('retry')"));
}

TEST_F(GtkPages, ScriptsRunAtDocumentStartInTheTopFrameOnly) {
  // The second script reads what the first one set, so the value "ran twice" can come about only
  // if they run in the order given.
  auto window = open("scripts", url::parse("about:blank").value(),
                     {"window.__first = 'ran';", "window.__second = window.__first + ' twice';"});
  WebKitWebView* view = view_of(window);
  webkit_web_view_load_html(view,
                            "<script>window.__seenByPage = window.__second;</script>"
                            "<iframe srcdoc='<p>inner</p>'></iframe>",
                            builtin_page_url("scripts.html").c_str());
  ASSERT_TRUE(wait_for_page(view,
                            "frames.length === 1 && "
                            "frames[0].document.readyState === 'complete'"));
  // The page copied the value in its own first script, which proves that the start-up scripts ran
  // before it and not merely by the end of the load.
  EXPECT_EQ(evaluate(view, "window.__seenByPage"), "ran twice");
  // The srcdoc frame shares the page's origin, so its globals can be read from here.
  EXPECT_EQ(evaluate(view, "typeof frames[0].__first"), "undefined");
}

TEST_F(GtkPages, NavigationsOfEveryFrameReachTheHook) {
  auto window = open("navigation", url::parse("about:blank").value());
  WebKitWebView* view = view_of(window);
  webkit_web_view_load_html(view,
                            "<script>window.__marker = 1;</script>"
                            "<iframe src='https://denied.example/frame'></iframe>"
                            "<iframe src='data:text/html,<p>data</p>'></iframe>",
                            builtin_page_url("frames.html").c_str());
  ASSERT_TRUE(pump_until([&] { return navigated_to("https://denied.example/frame"); }));
  ASSERT_TRUE(pump_until([&] { return navigated_to("data:text/html,<p>data</p>"); }));

  // A refused top-level navigation leaves the page as it was.
  evaluate(view, "location.href = 'https://denied.example/top'");
  // The hook's record shows that the refusal took place. Without this wait the marker could be
  // read before the navigation had even been tried.
  ASSERT_TRUE(pump_until([&] { return navigated_to("https://denied.example/top"); }));
  // A navigation let through by mistake gets time to replace the page, and the marker with it.
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(evaluate(view, "window.__marker"), "1");

  // An allowed one goes ahead, also when the shell asks for it.
  ASSERT_TRUE(window.load_url(url::parse(builtin_page_url("icon.svg")).value()));
  ASSERT_TRUE(pump_until([&] {
    // The address can change before the load is over, so both are awaited.
    return uri_of(view) == builtin_page_url("icon.svg") && !webkit_web_view_is_loading(view);
  }));
  EXPECT_TRUE(navigated_to(builtin_page_url("icon.svg")));
}

// Reads the first fields of each /proc/<pid>/stat: the pid, the name in parentheses, the state and
// the parent's pid. Entries that aren't processes, or that end during the scan, fail to read and
// are skipped.
std::vector<pid_t> web_processes_of_this_process() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state, parent;
    if (!(stat >> pid >> name >> state >> parent)) continue;
    // The kernel cuts process names to 15 characters, so the last letters of WebKitWebProcess are
    // missing. The name is tested first because a name with a space shifts the later fields, and
    // stoi would throw on the state letter. The parent test leaves out web processes that belong
    // to other programs.
    if (name.find("WebKitWebProces") != std::string::npos && std::stoi(parent) == getpid()) {
      found.push_back(std::stoi(pid));
    }
  }
  return found;
}

TEST_F(GtkPages, TextFieldsAreSpellCheckedInTheLanguagesOfTheLocale) {
  // CTest runs this suite with LANGUAGE=en_US, whose dictionary the bootstrap installs.
  // Switched on when a text field first gets the focus, not when a page loads. The engine
  // tells where the selection is only for a view on screen.
  auto description = hidden_window("spelling", url::parse("about:blank").value());
  // The fixture's open makes hidden windows, so this one is built by hand and its label added for
  // the clean-up.
  description.visible = true;
  auto window = build(std::move(description));
  ASSERT_TRUE(window) << window.error().message;
  labels_.push_back("spelling");
  WebKitWebView* view = view_of(*window);
  WebKitWebContext* context = webkit_web_view_get_context(view);
  webkit_web_view_load_html(view,
                            "<p>Some text</p><button>b</button><input type=checkbox>"
                            "<iframe srcdoc='<div contenteditable>x</div>'></iframe>",
                            "https://service.example/");
  ASSERT_TRUE(wait_for_page(view,
                            "frames.length === 1 && "
                            "frames[0].document.readyState === 'complete'"));
  evaluate(view, "document.querySelector('button').focus()");
  evaluate(view, "document.querySelector('input').focus()");
  evaluate(view, "getSelection().selectAllChildren(document.querySelector('p'))");
  // The focus changes reach the shell a little later, so a wrong switch-on gets half a second to
  // show before the check.
  pump_for(std::chrono::milliseconds(500));
  // The setting belongs to the web context, which the whole test process shares. An earlier test
  // that focused a text field would leave it on and fail this check.
  EXPECT_FALSE(webkit_web_context_get_spell_checking_enabled(context));

  // A field in a frame counts as well.
  evaluate(view, "frames[0].document.querySelector('div').focus()");
  EXPECT_TRUE(pump_until([&] { return webkit_web_context_get_spell_checking_enabled(context); }));
  std::vector<std::string> languages;
  const gchar* const* names = webkit_web_context_get_spell_checking_languages(context);
  // The list ends with a null pointer and may itself be null, in which case the vector stays empty
  // and the comparison fails.
  for (; names && *names; ++names) languages.emplace_back(*names);
  // Languages without an installed dictionary ("en") are left out by the engine.
  EXPECT_EQ(languages, std::vector<std::string>{"en_US"});
}

TEST_F(GtkPages, PageReloadsWhenItsWebProcessCrashes) {
  auto window = open("crash", BuiltinPage{"icon.svg"});
  WebKitWebView* view = view_of(window);
  ASSERT_TRUE(wait_for_page(view, "document.readyState === 'complete'"));
  // The marker lives only in this document. Without it the wait below would be met at once by the
  // page that is already loaded.
  evaluate(view, "window.__before_crash = 1");

  auto processes = web_processes_of_this_process();
  // With no process found, nothing would be killed and the failure would show up later as a
  // timeout.
  ASSERT_FALSE(processes.empty());
  // Views can share or split their processes, so all those of this test run are killed rather than
  // guessing which one serves the view.
  for (pid_t pid : processes) kill(pid, SIGKILL);

  ASSERT_TRUE(wait_for_page(view,
                            "document.readyState === 'complete' && "
                            "typeof window.__before_crash === 'undefined' && "
                            "location.href === '" +
                                builtin_page_url("icon.svg") + "'"));
}

}  // namespace
}  // namespace dovra::platform::gtk::testing
