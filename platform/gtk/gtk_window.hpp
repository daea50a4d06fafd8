#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/page_controls.hpp"
#include "platform/gtk/page_facilities.hpp"
#include "platform/gtk/web_process_recovery.hpp"
#include "platform/window.hpp"
#include "platform/window_description.hpp"
#include "platform/window_listeners.hpp"
#include "support/glib/gobject_ptr.hpp"
#include "support/result.hpp"

namespace dovra::platform::gtk {

// What a window needs from the application that owns it.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The native window is gone; the label is free again.
  virtual void window_destroyed(const std::string& label) = 0;
  // The user pressed the quit shortcut in a window.
  virtual void quit_requested() = 0;
};

struct WindowEnvironment {
  std::shared_ptr<MainThread> main_thread;
  WebKitWebContext* web_context = nullptr;
  WebKitSettings* settings = nullptr;
  std::string title;
  WindowHost* host = nullptr;
  // Receives the command bridge's requests from the window's pages.
  CommandHandler on_command;
  // Remembered choices and desktop notifications; none in tests that do without them.
  std::shared_ptr<PageFacilities> page_facilities;
};

// A GtkWindow holding one WebKitWebView. Its state is touched on the main thread only; the
// WindowBackend operations may be called from any thread and are carried over to it.
class GtkWebWindow final : public WindowBackend, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  // Main thread only. Fails when the description's opener is not one of this backend's.
  static Result<std::shared_ptr<GtkWebWindow>> create(const WindowEnvironment& environment,
                                                      WindowDescription description);
  ~GtkWebWindow() override;

  const std::string& label() const override { return label_; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimise() override;
  Result<void> minimise() override;
  Result<void> focus() override;
  Result<void> load_url(const url::Url& url) override;

  Result<PhysicalSize> inner_size() override;
  Result<PhysicalPosition> outer_position() override;
  Result<double> scale_factor() override;
  Result<void> set_inner_size(PhysicalSize size) override;
  Result<void> set_outer_position(PhysicalPosition position) override;

  Result<bool> is_maximized() override;
  Result<bool> is_minimized() override;
  Result<bool> is_fullscreen() override;
  Result<bool> is_decorated() override;
  Result<bool> is_visible() override;
  Result<bool> is_resizable() override;
  Result<void> set_maximized(bool maximized) override;
  Result<void> set_fullscreen(bool fullscreen) override;
  Result<void> set_decorations(bool decorated) override;

  Result<ListenerId> listen(WindowEventListener listener) override;
  Result<void> unlisten(ListenerId id) override;

  // Main thread only, from here on.
  WebKitWebView* web_view() const { return view_.get(); }
  GtkWindow* native_window() const { return GTK_WINDOW(window_.get()); }
  // Whether this window's view was created for that new-window request and is still waiting
  // for the engine to fill it.
  bool awaits_opener(const OpenerState* opener) const;
  // Destroys the native window without telling anyone (the application is ending).
  void discard();
  // Delivers a geometry report still waiting for the window manager's burst to end, so
  // that whoever reads the window next (a close request, the exit) sees its last change.
  void flush_settled_report();

 private:
  struct Callbacks;  // the GLib signal handlers
  GtkWebWindow(const WindowEnvironment& environment, WindowDescription description);
  void build_native_window(const WindowDescription& description);
  void connect_page_facilities(const WindowEnvironment& environment,
                               const WindowDescription& description);
  // Shows the window in front (a click on one of its notifications).
  void bring_forward();
  void connect_signals();

  template <class T = void, class Operation>
  Result<T> on_main_thread(Operation operation);
  // Runs a request that changes the window's state; a window not on screen takes the
  // request at once (GTK applies it when the window is shown), so its events come now too.
  Result<void> change_state(void (*request)(GtkWindow*), WindowStateFlags requested);

  void deliver(WindowEvent event);
  // The close button's path: listeners may keep the window; otherwise it is destroyed.
  bool close_prevented();
  void close_unless_prevented();
  void on_destroyed();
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
  std::shared_ptr<MainThread> main_thread_;
  WindowHost* host_;
  Opener opener_;  // until the engine has filled the view
  bool show_when_ready_ = false;

  glib::GObjectPtr<GtkWidget> window_;
  glib::GObjectPtr<WebKitWebView> view_;
  std::unique_ptr<PageControls> controls_;  // let go of before the view
  WindowListeners listeners_;
  // What listeners were last told, in logical pixels.
  GdkRectangle reported_geometry_{};
  WindowStateFlags state_;
  std::optional<GdkPoint> position_when_hidden_;
  guint settled_report_ = 0;
  ReloadBudget reload_budget_;
};

}  // namespace dovra::platform::gtk
