/*
 * Keeps one web context, one set of web settings and the page facilities alive for all windows,
 * and is the host those windows send their quit requests to. Its life has two phases: initialise
 * fills the shared members, then run lends the caller's handler to the event loop until an exit
 * goes unprevented.
 */
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"
#include "platform/gtk/desktop_presence.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/page_facilities.hpp"
#include "platform/gtk/spell_checking.hpp"
#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {

// The application half of the GTK backend: the event loop and its run events, the
// main-thread dispatch and the process's web context.
class GtkApp final : public AppBackend, private WindowHost {
 public:
  GtkApp();
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  std::string_view platform_name() const override { return "linux"; }
  Result<void> initialise(const BackendSetup& setup) override;
  bool is_main_thread() const override { return main_thread_->is_current(); }
  Result<void> post(std::function<void()> task) override;
  Result<std::vector<Monitor>> monitors_impl() override;
  bool can_position_windows() const override { return can_position_windows_; }
  Result<std::shared_ptr<NativeWindow>> build_window_impl(WindowDescription description,
                                                          std::weak_ptr<WindowCore> core) override;
  int run(const std::function<void(RunEvent&)>& on_event) override;
  Result<void> request_exit(int code) override;
  void closed_to_background_impl() override;

 private:
  void quit_requested() override;

  void deliver(RunEvent& event);
  // The exit path: exit_requested, which may be prevented, then exit and the loop's end.
  void exit_unless_prevented(std::optional<int> code);

  static gboolean on_loop_started(gpointer app);
  static gboolean on_quit_signal(gpointer app);

  std::shared_ptr<MainThread> main_thread_;
  bool initialised_ = false;
  // Atomic because can_position_windows reads it without a thread check while initialise writes it
  // on the main thread; false until then.
  std::atomic<bool> can_position_windows_ = false;
  std::string title_;
  std::shared_ptr<const AppIdentity> identity_;
  CommandHandler on_command_;
  glib::GObjectPtr<WebKitWebContext> web_context_;
  // Declared after the context it is built with, so it is destroyed first. Empty until initialise
  // has made that context.
  std::optional<DeferredSpellChecking> spell_checking_;
  glib::GObjectPtr<WebKitSettings> settings_;
  std::shared_ptr<PageFacilities> page_facilities_;
  std::shared_ptr<DesktopPresence> presence_;

  // Not owned: points at run's argument and doubles as the sign that the loop is running.
  const std::function<void(RunEvent&)>* on_event_ = nullptr;
  // GLib source id of the pending ready event; 0 once it has fired or been removed.
  guint ready_source_ = 0;
  bool exiting_ = false;
  int exit_code_ = 0;
};

}  // namespace dovra::platform::gtk
