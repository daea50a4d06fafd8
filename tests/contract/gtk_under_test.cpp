/*
 * Runs the contract tests against real GTK windows. A global test environment prepares a temporary
 * home, starts openbox if it is installed and initialises GTK before the first test; each backend
 * then gets numbered data folders inside that home. The other functions reach the native window or
 * web view behind a Window and pump events until a condition holds, because window changes arrive
 * while the main context runs.
 */
#include "tests/contract/gtk_under_test.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <string_view>

#include "platform/gtk/gtk_backend.hpp"
#include "tests/contract/contract.hpp"
#include "tests/gtk_driver/gtk_driver.hpp"

namespace dovra::platform::contract {
namespace {

using gtk::driver::native_window_of;
using gtk::driver::pump_until;
using gtk::driver::settle;

// GDK reports the name "unknown" when no window manager has announced itself on the screen.
bool window_manager_running() {
  GdkScreen* screen = gdk_screen_get_default();
  return GDK_IS_X11_SCREEN(screen) &&
         std::string_view(gdk_x11_screen_get_window_manager_name(screen)) != "unknown";
}

// The window manager marks a window it manages with the size of the frame it gave it.
bool has_frame_extents(GdkWindow* window) {
  GdkAtom type = nullptr;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  const bool found = gdk_property_get(window, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                                      GDK_NONE, 0, 4, FALSE, &type, &format, &length, &data);
  // The pointer stays null when the property is missing, which g_free accepts.
  g_free(data);
  return found && length > 0;
}

// A temporary home and the window manager, for the whole run.
class GtkSession : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be a mutable array.
    char pattern[] = "/tmp/dovra-contract-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    // The environment is set before openbox and GTK start, so both see the temporary home.
    setenv("HOME", pattern, 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);

    // A light window manager gives windows frames and carries out maximize, minimize and
    // full screen, as on a desktop.
    if (gchar* openbox = g_find_program_in_path("openbox")) {
      gchar* argv[] = {openbox, const_cast<gchar*>("--sm-disable"), nullptr};
      // The flag leaves the child to be reaped by the waitpid in TearDown.
      g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                    &window_manager_, nullptr);
      g_free(openbox);
    }
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    // Spawning returns before openbox has taken over the screen, so the first window must wait for
    // it.
    if (window_manager_) pump_until(window_manager_running);
  }

  void TearDown() override {
    // Without openbox the id is still 0, and kill with 0 would signal the whole process group.
    if (window_manager_) {
      kill(window_manager_, SIGTERM);
      waitpid(window_manager_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  const std::filesystem::path& home() const { return home_; }

 private:
  std::filesystem::path home_;
  GPid window_manager_ = 0;
};

// The test framework owns and deletes the environment; this pointer only gives access to its home.
GtkSession* const session =
    static_cast<GtkSession*>(::testing::AddGlobalTestEnvironment(new GtkSession));

}  // namespace

std::unique_ptr<AppBackend> GtkUnderTest::make_backend() {
  static int count = 0;
  const auto folder = session->home() / std::to_string(++count);
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
  return gtk::make_backend();
}

bool GtkUnderTest::is_visible(const Window& window) {
  auto* native = native_window_of(window);
  return native && gtk_widget_get_visible(GTK_WIDGET(native));
}

bool GtkUnderTest::wait_until(const std::function<bool()>& condition) {
  if (!pump_until(condition)) return false;
  settle();
  // The second check rejects a condition that held only for a moment.
  return condition();
}

void GtkUnderTest::wait_shown(const Window& window) {
  GtkWidget* native = GTK_WIDGET(native_window_of(window));
  EXPECT_TRUE(pump_until([&] {
    GdkWindow* gdk = gtk_widget_get_window(native);
    // Frame extents are required only under a window manager, since without one nobody would set
    // them and the wait would fail.
    return gdk && gdk_window_is_viewable(gdk) &&
           (!window_manager_running() || has_frame_extents(gdk));
  }));
  settle();
}

void GtkUnderTest::close(const Window& window) {
  // Only the success of the query counts, not its answer, so a hidden window is closed too.
  if (window.is_visible().ok()) gtk_widget_destroy(GTK_WIDGET(native_window_of(window)));
}

bool GtkUnderTest::has_window_manager() { return window_manager_running(); }

std::optional<std::string> GtkUnderTest::invoke_from_page(const AppHandle&, const Window& window,
                                                          const std::string& command) {
  WebKitWebView* view = gtk::driver::view_of(window);
  // The view must have left about:blank and finished loading, or the script would run in a
  // document other than the page under test.
  if (!pump_until([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return uri && std::string_view(uri) != "about:blank" && !webkit_web_view_is_loading(view);
      })) {
    return std::nullopt;
  }
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  // The command is passed as a named argument and not pasted into the script, so quotes in it need
  // no escaping.
  g_variant_builder_add(&arguments, "{sv}", "command", g_variant_new_string(command.c_str()));
  // A rejected promise is turned into text as well, so a refusal comes back as an ordinary answer.
  auto answer = gtk::driver::call_function(
      view,
      "return await window.__DOVRA_INTERNALS__.invoke(command).then("
      "  (value) => 'ok:' + JSON.stringify(value), (error) => 'error:' + error);",
      g_variant_builder_end(&arguments));
  if (answer == "<no answer>") return std::nullopt;
  return answer;
}

}  // namespace dovra::platform::contract
