/*
 * Implements what the typed window tests call: conversion from logical to physical units, searches
 * over recorded events, and the build, wait and destroy steps of the two kinds of window. Headless
 * windows belong to a backend held by each HeadlessWindows object, while GTK windows share one
 * session for the process. main allocates that session before running the tests, and the global
 * environment fills it in SetUp and empties it in TearDown. Waiting on GTK means turning the main
 * loop by hand until a condition holds, then letting outstanding X traffic settle and testing the
 * condition again.
 */
#include "tests/contract/window_contract.hpp"

#include <cmath>
#include <cstdlib>

#ifdef DOVRA_CONTRACT_GTK
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>

#include "config/builtin_config.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/gtk/gtk_window.hpp"
#endif

namespace dovra::platform::contract {

// atoi gives 0 for text that is not a number, so an unset, "0", "1" or unreadable value yields 1,
// while "2" yields 2. A fraction is cut off: "1.5" counts as 1.
double expected_scale() {
  const char* scale = std::getenv("GDK_SCALE");
  return scale && std::atoi(scale) > 1 ? std::atoi(scale) : 1;
}

// Rounds to the nearest pixel, so 320 units at scale 2 become 640. The argument must not be
// negative, because the result is unsigned and would wrap.
std::uint32_t physical(double logical) {
  return static_cast<std::uint32_t>(std::lround(logical * expected_scale()));
}

// A match anywhere in the log counts, even if the window moved on afterwards. Clear the log first
// when an earlier event could satisfy the check.
bool EventLog::moved_to(PhysicalPosition position) const {
  for (const auto& event : events_) {
    if (event.kind() == WindowEvent::Kind::moved && event.position() == position) return true;
  }
  return false;
}

bool EventLog::resized_to(PhysicalSize size) const {
  for (const auto& event : events_) {
    if (event.kind() == WindowEvent::Kind::resized && event.size() == size) return true;
  }
  return false;
}

// Later events overwrite earlier ones. With no state change logged the result stays empty, which
// differs from a present value whose flags are all false.
std::optional<WindowStateFlags> EventLog::last_state() const {
  std::optional<WindowStateFlags> state;
  for (const auto& event : events_) {
    if (event.kind() == WindowEvent::Kind::state_changed) state = event.state();
  }
  return state;
}

HeadlessWindows::HeadlessWindows() { backend_.set_scale_factor(expected_scale()); }

Result<Window> HeadlessWindows::build(WindowDescription description) {
  return backend_.build_window(std::move(description));
}

void HeadlessWindows::destroy(const Window& window) { backend_.user_close(window.label()); }

#ifdef DOVRA_CONTRACT_GTK
namespace {

// The process's GTK application and the window manager it runs under.
struct GtkSession {
  std::filesystem::path home;
  std::shared_ptr<const config::BuiltinConfig> config;
  std::unique_ptr<AppBackend> backend;
  GPid window_manager = 0;
};
GtkSession* session = nullptr;

// The cast is to a reference, so a window of another backend throws std::bad_cast here instead of
// yielding null.
GtkWindow* native_window_of(const Window& window) {
  return dynamic_cast<gtk::GtkWebWindow&>(window.backend()).native_window();
}

// The condition is tested before the clock and before the loop turns, so one that already holds
// costs nothing. Iterations do not block; the 1 ms sleep applies when nothing was dispatched,
// which keeps the wait from spinning.
bool pump_until(const std::function<bool()>& condition) {
  // A safety net against hanging, not a measurement.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Lets every request made so far reach the X server and every answer come back.
void settle() {
  // One round is not enough: handlers run while draining the loop can issue new requests, whose
  // answers arrive after the next sync.
  for (int round = 0; round < 3; ++round) {
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
}

bool window_manager_running() {
  GdkScreen* screen = gdk_screen_get_default();
  return GDK_IS_X11_SCREEN(screen) &&
         std::string(gdk_x11_screen_get_window_manager_name(screen)) != "unknown";
}

// The window manager marks a window it manages with the size of the frame it gave it.
bool has_frame_extents(GdkWindow* window) {
  GdkAtom type = nullptr;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  const bool found = gdk_property_get(window, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                                      GDK_NONE, 0, 4, FALSE, &type, &format, &length, &data);
  g_free(data);
  return found && length > 0;
}

}  // namespace

Result<Window> GtkWindows::build(WindowDescription description) {
  return session->backend->build_window(std::move(description));
}

bool GtkWindows::wait_until(const std::function<bool()>& condition) {
  // Testing again after settling rejects a state that held for a moment and was then changed by a
  // late event.
  if (!pump_until(condition)) return false;
  settle();
  return condition();
}

void GtkWindows::wait_shown(const Window& window) {
  GtkWidget* native = GTK_WIDGET(native_window_of(window));
  // Being viewable is not enough under a window manager, which may still be framing the window.
  // Without one nobody sets the frame property, so waiting for it would run into the deadline.
  EXPECT_TRUE(pump_until([&] {
    GdkWindow* gdk = gtk_widget_get_window(native);
    return gdk && gdk_window_is_viewable(gdk) &&
           (!window_manager_running() || has_frame_extents(gdk));
  }));
  settle();
}

void GtkWindows::destroy(const Window& window) {
  // The lookup lets a test's clean-up pass a window that was already closed during the test.
  if (session->backend->find_window(window.label())) {
    gtk_widget_destroy(GTK_WIDGET(native_window_of(window)));
  }
}

bool GtkWindows::has_window_manager() const { return window_manager_running(); }

namespace {

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/dovra-contract-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    session->home = pattern;
    // The variables must be set before the backend is made below, so that what it stores under
    // these directories lands in the temporary home.
    setenv("HOME", pattern, 1);
    setenv("XDG_DATA_HOME", (session->home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (session->home / ".cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (session->home / ".config").c_str(), 1);

    // A light window manager gives windows frames and carries out maximize, minimise and
    // full screen, as on a desktop.
    if (gchar* openbox = g_find_program_in_path("openbox")) {
      gchar* argv[] = {openbox, const_cast<gchar*>("--sm-disable"), nullptr};
      // Not reaping the child automatically keeps its process id valid for the kill and waitpid in
      // TearDown.
      g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                    &session->window_manager, nullptr);
      g_free(openbox);
    }

    auto config = config::BuiltinConfig::create();
    ASSERT_TRUE(config) << config.error().message;
    session->config = std::make_shared<const config::BuiltinConfig>(std::move(*config));
    session->backend = gtk::make_backend();
    auto initialised = session->backend->initialise(BackendSetup{.identity = session->config});
    ASSERT_TRUE(initialised) << initialised.error().message;
    if (session->window_manager) pump_until(window_manager_running);
  }

  void TearDown() override {
    // The backend goes first, while the window manager still runs; the temporary home goes last,
    // when both of its possible users are gone.
    session->backend.reset();
    if (session->window_manager) {
      kill(session->window_manager, SIGTERM);
      waitpid(session->window_manager, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(session->home, ignored);
  }
};

}  // namespace
#endif

}  // namespace dovra::platform::contract

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifdef DOVRA_CONTRACT_GTK
  using namespace dovra::platform::contract;
  session = new GtkSession;
  ::testing::AddGlobalTestEnvironment(new GtkEnvironment);
#endif
  return RUN_ALL_TESTS();
}
