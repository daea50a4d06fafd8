#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.hpp"
#include "platform/gtk/app_badge_gtk.hpp"
#include "platform/gtk/app_menu.hpp"
#include "platform/gtk/connection_recovery.hpp"
#include "platform/gtk/page_controls.hpp"
#include "platform/gtk/page_facilities.hpp"
#include "platform/native_window.hpp"
#include "platform/web_process_recovery.hpp"
#include "platform/window.hpp"
#include "platform/window_description.hpp"
#include "support/glib/gobject_ptr.hpp"
#include "support/result.hpp"

namespace dovra::platform::gtk {

// What a window needs from the application that owns it.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The user pressed the quit shortcut in a window.
  virtual void quit_requested() = 0;
};

struct WindowEnvironment {
  WebKitWebContext* web_context = nullptr;
  WebKitSettings* settings = nullptr;
  std::string title;
  // The application's version, for About.
  std::string version;
  WindowHost* host = nullptr;
  // Receives the command bridge's requests from the window's pages.
  CommandHandler on_command;
  // Remembered choices and desktop notifications; none in tests that do without them.
  std::shared_ptr<PageFacilities> page_facilities;
  // The built-in pages, for the connection page; none in tests that do without it.
  std::shared_ptr<const AppIdentity> identity;
  // Receives the app badge the service's pages set; none: the pages get no badge functions.
  BadgeSink on_badge;
};

// A GtkWindow holding one WebKitWebView; it lives on the main thread.
class GtkWebWindow final : public NativeWindow, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  // Fails when the description's new-window request is not one of this backend's.
  static Result<std::shared_ptr<GtkWebWindow>> create(const WindowEnvironment& environment,
                                                      WindowDescription description,
                                                      std::weak_ptr<WindowCore> core);
  ~GtkWebWindow() override;

  Result<void> show_impl() override;
  Result<void> hide_impl() override;
  Result<void> minimize_impl() override;
  Result<void> unminimize_impl() override;
  Result<void> focus_impl() override;
  Result<void> load_url_impl(const url::Url& url) override;

  PhysicalSize inner_size_impl() override;
  PhysicalPosition outer_position_impl() override;
  double scale_factor_impl() override;
  Result<void> set_inner_size_impl(PhysicalSize size) override;
  Result<void> set_outer_position_impl(PhysicalPosition position) override;

  WindowStateFlags state_impl() override { return state_; }
  bool is_decorated_impl() override;
  bool is_visible_impl() override;
  bool is_resizable_impl() override;
  Result<void> set_maximized_impl(bool maximized) override;
  Result<void> set_fullscreen_impl(bool fullscreen) override;
  Result<void> set_decorations_impl(bool decorated) override;

  // Delivers a geometry report still waiting for the window manager's burst to end, so
  // that whoever reads the window next (a close request, the exit) sees its last change.
  void settle_impl() override;
  // Destroys the native window without telling anyone (the application is ending).
  void discard_impl() override;

  // Main thread only, from here on.
  WebKitWebView* web_view() const { return view_.get(); }
  GtkWindow* native_window() const { return GTK_WINDOW(window_.get()); }
  // Whether this window's view was created for that new-window request and is still waiting
  // for the engine to fill it.
  bool awaits_request(const NewWindowRequest* request) const;

 private:
  struct Callbacks;  // the GLib signal handlers
  GtkWebWindow(const WindowEnvironment& environment, WindowDescription description,
               std::weak_ptr<WindowCore> core);
  void build_native_window(const WindowDescription& description);
  void connect_page_facilities(const WindowEnvironment& environment,
                               const WindowDescription& description);
  void build_menu(const WindowEnvironment& environment, const WindowDescription& description);
  // Shows the window in front (a click on one of its notifications).
  void bring_forward();
  void connect_signals();

  // Asks the window manager for a state change; a window not on screen takes it at once,
  // so its events come now too.
  Result<void> request_state(bool WindowStateFlags::*flag, bool on, void (*request)(GtkWindow*));

  // The close button's path: listeners may keep the window; otherwise it is destroyed.
  bool keeps_open();
  void close_unless_prevented();
  void on_destroyed();
  void let_go_of_page_parts();
  void on_ready_to_show();
  void on_web_process_terminated(WebKitWebProcessTerminationReason reason);
  // Geometry in the toolkit's logical pixels.
  int scale() const;
  GdkPoint logical_position() const;
  GdkRectangle logical_geometry() const;
  // Reports what changed since the last report: state first, then place, then size.
  void report_changes(std::optional<WindowStateFlags> native_state);
  void on_window_state(const GdkEventWindowState& event);
  // A window manager answers one request with a burst of configure events (a frame added,
  // then the place within it; a size before the state that explains it). The burst is
  // reported once it is over, so listeners see where the window settled.
  void report_when_settled();
  void report_settled();
  void cancel_settled_report();
  bool on_key_press(const GdkEventKey& event);

  std::string label_;
  WindowHost* host_;
  std::shared_ptr<NewWindowRequest> new_window_request_;  // until the engine has filled the view
  bool show_when_ready_ = false;

  glib::GObjectPtr<GtkWidget> window_;
  glib::GObjectPtr<WebKitWebView> view_;
  std::unique_ptr<PageControls> controls_;          // let go of before the view
  std::unique_ptr<ConnectionRecovery> connection_;  // let go of before the view
  std::unique_ptr<AppMenu> menu_;                   // likewise
  // What listeners were last told, in logical pixels.
  GdkRectangle reported_geometry_{};
  WindowStateFlags state_;
  std::optional<GdkPoint> position_when_hidden_;
  guint settled_report_ = 0;
  ReloadBudget reload_budget_;
};

}  // namespace dovra::platform::gtk
