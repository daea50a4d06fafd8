#include "platform/gtk/gtk_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <utility>

#include "platform/folders/user_folders.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/gtk/shell_scheme.hpp"
#include "platform/gtk/web_settings.hpp"
#include "platform/gtk/website_data.hpp"
#include "platform/gtk/window_icon.hpp"

namespace dovra::platform::gtk {

std::unique_ptr<AppBackend> make_backend() { return std::make_unique<GtkApp>(); }

GtkApp::GtkApp() : main_thread_(std::make_shared<MainThread>()) {}

GtkApp::~GtkApp() {
  main_thread_->close();
  auto windows = std::exchange(windows_, {});
  for (auto& [label, window] : windows) window->discard();
}

Result<void> GtkApp::initialise(const config::BuiltinConfig& config) {
  if (initialised_) return make_error("the window platform is already initialised");
  if (!main_thread_->is_current()) {
    return make_error("the window platform must be initialised on its main thread");
  }
  const auto& identity = config.identity();
  g_set_prgname(identity.package.package_name.c_str());
  g_set_application_name(identity.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");

  set_default_window_icon(config.default_window_icon());
  title_ = identity.product_name;
  web_context_ =
      make_web_context(website_data_folders(process_environment(), identity.bundle_identifier));
  register_shell_scheme(web_context_.get(), config);
  connect_downloads(web_context_.get());
  settings_ = make_web_settings();
  initialised_ = true;
  return {};
}

std::optional<Window> GtkApp::find_window(std::string_view label) {
  std::optional<Window> found;
  main_thread_->run_and_wait([&] {
    if (auto it = windows_.find(label); it != windows_.end()) found = Window(it->second);
  });
  return found;
}

Result<Window> GtkApp::build_window(const AppHandle& /*app*/, WindowDescription description) {
  Result<Window> result = make_error("the application has ended");
  main_thread_->run_and_wait([&] { result = build_on_main_thread(std::move(description)); });
  return result;
}

Result<Window> GtkApp::build_on_main_thread(WindowDescription description) {
  if (!initialised_) return make_error("the window platform is not initialised");
  if (windows_.contains(description.label)) {
    return make_error("a window labelled " + description.label + " already exists");
  }
  WindowEnvironment environment{
      .main_thread = main_thread_,
      .web_context = web_context_.get(),
      .settings = settings_.get(),
      .title = title_,
      .host = this,
  };
  auto label = description.label;
  auto window = GtkWebWindow::create(environment, std::move(description));
  if (!window) return window.error();
  windows_.emplace(label, *window);
  return Window(*window);
}

int GtkApp::run(const std::function<void(RunEvent&)>& on_event) {
  if (!initialised_ || !main_thread_->is_current()) return 1;
  on_event_ = &on_event;
  exiting_ = false;
  exit_code_ = 0;
  main_thread_->open();

  // Ready comes before any task other threads queued while the loop was not running yet.
  ready_source_ = g_idle_add_full(G_PRIORITY_HIGH, on_loop_started, this, nullptr);
  guint interrupt = g_unix_signal_add(SIGINT, on_quit_signal, this);
  guint terminate = g_unix_signal_add(SIGTERM, on_quit_signal, this);

  gtk_main();

  g_source_remove(interrupt);
  g_source_remove(terminate);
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
  return G_SOURCE_CONTINUE;
}

void GtkApp::request_exit(int code) {
  // Always queued, so an exit asked for inside an event handler never runs within it.
  main_thread_->post([this, code] { exit_unless_prevented(code); });
}

void GtkApp::quit_requested() {
  main_thread_->post([this] { exit_unless_prevented(std::nullopt); });
}

void GtkApp::exit_unless_prevented(std::optional<int> code) {
  if (exiting_ || !on_event_) return;
  RunEvent requested(RunEvent::Kind::exit_requested);
  requested.exit_code = code;
  deliver(requested);
  if (requested.exit_prevented()) return;

  exiting_ = true;
  exit_code_ = code.value_or(0);
  // Delivered while the loop still runs, so exit hooks can still use windows.
  RunEvent exit(RunEvent::Kind::exit);
  deliver(exit);
  gtk_main_quit();
}

void GtkApp::deliver(RunEvent& event) {
  if (on_event_ && *on_event_) (*on_event_)(event);
}

void GtkApp::run_on_main_thread(const std::function<void()>& task) {
  main_thread_->run_and_wait(task);
}

void GtkApp::window_destroyed(const std::string& label) { windows_.erase(label); }

}  // namespace dovra::platform::gtk
