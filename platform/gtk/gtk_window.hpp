#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/window.hpp"
#include "platform/window_description.hpp"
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
  Result<void> focus() override;
  Result<void> load_url(const url::Url& url) override;
  Result<void> listen(WindowEventListener listener) override;

  // Main thread only, from here on.
  WebKitWebView* web_view() const { return view_.get(); }
  GtkWindow* native_window() const { return GTK_WINDOW(window_.get()); }
  // Whether this window's view was created for that new-window request and is still waiting
  // for the engine to fill it.
  bool awaits_opener(const OpenerState* opener) const;
  // Destroys the native window without telling anyone (the application is ending).
  void discard();

 private:
  struct Callbacks;  // the GLib signal handlers
  GtkWebWindow(const WindowEnvironment& environment, WindowDescription description);
  void build_native_window(const WindowDescription& description);
  void connect_signals();

  template <class Operation>
  Result<void> on_main_thread(Operation operation);

  void deliver(WindowEvent& event);
  // The close button's path: listeners may keep the window; otherwise it is destroyed.
  bool close_prevented();
  void close_unless_prevented();
  void on_destroyed();
  void on_ready_to_show();
  void on_web_process_terminated(WebKitWebProcessTerminationReason reason);
  void on_configure(const GdkEventConfigure& event);
  bool on_key_press(const GdkEventKey& event);

  std::string label_;
  std::shared_ptr<MainThread> main_thread_;
  WindowHost* host_;
  Opener opener_;  // until the engine has filled the view
  bool show_when_ready_ = false;

  glib::GObjectPtr<GtkWidget> window_;
  glib::GObjectPtr<WebKitWebView> view_;
  std::vector<WindowEventListener> listeners_;
  std::optional<GdkRectangle> last_geometry_;
  std::optional<GdkPoint> position_when_hidden_;
  int reloads_after_crash_ = 0;
};

}  // namespace dovra::platform::gtk
