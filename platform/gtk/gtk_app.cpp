/*
 * Starts GTK once, builds the web context and services that the windows share, and turns what
 * happens in the main loop into run events for a single handler. Building windows, listing
 * monitors and running the loop fail until initialise has succeeded. Quits from signals, the
 * desktop and windows, and exits asked for with a code, are queued on the main thread and meet in
 * exit_unless_prevented, which asks the handler first and then ends the loop.
 */
#include "platform/gtk/gtk_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <csignal>
#include <utility>

#include "platform/folders/user_folders.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/gtk/permissions_gtk.hpp"
#include "platform/gtk/shell_scheme.hpp"
#include "platform/gtk/web_settings.hpp"
#include "platform/gtk/website_data.hpp"
#include "platform/gtk/window_icon.hpp"

namespace dovra::platform::gtk {
namespace {

// Wayland compositors place windows themselves and tell no client where they are.
bool display_places_windows_itself(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  // GDK picks its backend at run time, so a build with Wayland support may still run on X11, where
  // a client can move its windows; the open display decides, not the build.
  return display && GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

}  // namespace

std::unique_ptr<AppBackend> make_backend() { return std::make_unique<GtkApp>(); }

GtkApp::GtkApp() : main_thread_(std::make_shared<MainThread>()) {}

GtkApp::~GtkApp() { main_thread_->close(); }

Result<void> GtkApp::initialise(const BackendSetup& setup) {
  if (initialised_) return make_error("the window platform is already initialised");
  if (!main_thread_->is_current()) {
    return make_error("the window platform must be initialised on its main thread");
  }
  if (!setup.identity) return make_error("the window platform needs the application's identity");
  identity_ = setup.identity;
  on_command_ = setup.on_command;
  // GTK takes the window class from the program name while it initialises, so both names are set
  // first. GLib keeps its own copies, so the temporary strings may go.
  g_set_prgname(std::string(identity_->package_name()).c_str());
  g_set_application_name(std::string(identity_->product_name()).c_str());
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");

  can_position_windows_ = !display_places_windows_itself(gdk_display_get_default());
  set_default_window_icon(identity_->window_icon());
  title_ = identity_->product_name();
  web_context_ =
      make_web_context(website_data_folders(process_environment(), identity_->bundle_identifier()));
  register_shell_scheme(web_context_.get(), identity_);
  connect_downloads(web_context_.get());
  settings_ = make_web_settings();
  auto config_folder = xdg_config_home(process_environment());
  if (config_folder) *config_folder /= identity_->bundle_identifier();
  // Gets a copy of the folder, because DesktopPresence below takes it by move; the order of the
  // two matters. Without a config home both are told there is none.
  page_facilities_ = std::make_shared<PageFacilities>(identity_, config_folder);
  page_facilities_->permissions().connect(web_context_.get());
  presence_ = std::make_shared<DesktopPresence>(identity_, std::move(config_folder),
                                                page_facilities_->settings_writer(),
                                                PresenceActions{
                                                    .show_main_window =
                                                        [this] {
                                                          RunEvent reopen(RunEvent::Kind::reopen);
                                                          deliver(reopen);
                                                        },
                                                    .quit = [this] { quit_requested(); },
                                                });
  // A session without a bus address has no tray or dock to speak to; looking for one would
  // start a bus of its own.
  if (process_environment()("DBUS_SESSION_BUS_ADDRESS")) presence_->start();
  spell_checking_.emplace(web_context_.get());
  initialised_ = true;
  return {};
}

Result<std::vector<Monitor>> GtkApp::monitors_impl() {
  GdkDisplay* display = initialised_ ? gdk_display_get_default() : nullptr;
  if (!display) return make_error("there is no display");
  std::vector<Monitor> all;
  for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    // GDK gives application pixels; a scale factor of 2 doubles every one of them.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // An area of 1280 by 720 at x 1920 with a scale of 2 becomes 2560 by 1440 at x 3840: the
    // offset grows by the monitor's own scale too.
    all.push_back(Monitor{
        .x = area.x * scale,
        .y = area.y * scale,
        .width = static_cast<std::uint32_t>(area.width * scale),
        .height = static_cast<std::uint32_t>(area.height * scale),
    });
  }
  return all;
}

Result<std::shared_ptr<NativeWindow>> GtkApp::build_window_impl(WindowDescription description,
                                                                std::weak_ptr<WindowCore> core) {
  if (!initialised_) return make_error("the window platform is not initialised");
  WindowEnvironment environment{
      .web_context = web_context_.get(),
      .settings = settings_.get(),
      .title = title_,
      .version = std::string(identity_->version_text()),
      .host = this,
      .on_command = on_command_,
      .page_facilities = page_facilities_,
      .identity = identity_,
      .on_badge =
          [presence = std::weak_ptr<DesktopPresence>(presence_)](const presence::Badge& badge) {
            // The weak pointer keeps a window's badge handler from holding the presence alive; a
            // badge that arrives after it has gone is dropped.
            if (auto alive = presence.lock()) alive->show_badge(badge);
          },
  };
  auto window = GtkWebWindow::create(environment, std::move(description), std::move(core));
  if (!window) return window.error();
  spell_checking_->watch((*window)->web_view());
  return std::shared_ptr<NativeWindow>(*window);
}

int GtkApp::run(const std::function<void(RunEvent&)>& on_event) {
  if (!initialised_ || !main_thread_->is_current()) return 1;
  // Borrowed for the length of the loop and cleared after it, so deliver and exit_unless_prevented
  // do nothing outside run.
  on_event_ = &on_event;
  exiting_ = false;
  exit_code_ = 0;
  main_thread_->open();

  // Ready comes before any task other threads queued while the loop was not running yet.
  ready_source_ = g_idle_add_full(G_PRIORITY_HIGH, on_loop_started, this, nullptr);
  // GLib hands these signals over in the main loop, not in the signal handler itself, so the
  // callback may lock and allocate.
  guint interrupt = g_unix_signal_add(SIGINT, on_quit_signal, this);
  guint terminate = g_unix_signal_add(SIGTERM, on_quit_signal, this);

  gtk_main();

  g_source_remove(interrupt);
  g_source_remove(terminate);
  // Still set only if the loop ended before on_loop_started ran; removing a source that has
  // already gone would make GLib complain.
  if (ready_source_) g_source_remove(std::exchange(ready_source_, 0));
  // Callers on other threads are released rather than left waiting for a loop that is gone.
  main_thread_->close();
  on_event_ = nullptr;
  return exit_code_;
}

gboolean GtkApp::on_loop_started(gpointer data) {
  auto& app = *static_cast<GtkApp*>(data);
  app.ready_source_ = 0;
  RunEvent ready(RunEvent::Kind::ready);
  app.deliver(ready);
  return G_SOURCE_REMOVE;
}

gboolean GtkApp::on_quit_signal(gpointer data) {
  static_cast<GtkApp*>(data)->quit_requested();
  // The source stays, so a second Ctrl+C is heard after a handler has prevented the first exit,
  // and run still has a valid id to remove.
  return G_SOURCE_CONTINUE;
}

// Success means the request was queued, not that the application will end: the handler may still
// prevent it.
Result<void> GtkApp::request_exit(int code) {
  // Always queued, so an exit asked for inside an event handler never runs within it.
  if (!main_thread_->post([this, code] { exit_unless_prevented(code); })) {
    return make_error(std::string(kApplicationEnded));
  }
  return {};
}

void GtkApp::closed_to_background_impl() {
  if (presence_) presence_->closed_to_background();
}

Result<void> GtkApp::post(std::function<void()> task) {
  if (!main_thread_->post(std::move(task))) return make_error(std::string(kApplicationEnded));
  return {};
}

// Carries no exit code, which lets the handler tell a quit from request_exit. A refused post is
// ignored, since the application has then ended.
void GtkApp::quit_requested() {
  (void)main_thread_->post([this] { exit_unless_prevented(std::nullopt); });
}

void GtkApp::exit_unless_prevented(std::optional<int> code) {
  // Two exits can be queued together; once the first is accepted, the second stops here.
  if (exiting_ || !on_event_) return;
  RunEvent requested(RunEvent::Kind::exit_requested);
  requested.exit_code = code;
  deliver(requested);
  // exiting_ is still false here, so a later request asks the handler again.
  if (requested.exit_prevented()) return;

  exiting_ = true;
  // request_exit(3) makes run return 3, while a quit without a code gives 0.
  exit_code_ = code.value_or(0);
  // Delivered while the loop still runs, so exit hooks can still use windows.
  RunEvent exit(RunEvent::Kind::exit);
  deliver(exit);
  // The user's last choices reach the disk before a restart could read them.
  if (page_facilities_) page_facilities_->flush_settings();
  gtk_main_quit();
}

// The event goes by reference so that the caller can read back what the handler did to it, such as
// preventing the exit.
void GtkApp::deliver(RunEvent& event) {
  if (on_event_ && *on_event_) (*on_event_)(event);
}

}  // namespace dovra::platform::gtk
