#pragma once

#include <memory>

#include "platform/types.hpp"
#include "platform/window_events.hpp"
#include "support/result.hpp"

namespace dovra::platform {

class WindowCore;

// What a backend implements for one window. Every call comes on the main thread, and only
// while the window exists: the platform core has hopped and checked. Sizes and positions
// are physical pixels: the inner size is the web view's, the outer position the top-left
// corner of the frame. A change a call makes is reported to the listeners as the window
// manager reports it (see report()).
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  virtual Result<void> show_impl() = 0;
  virtual Result<void> hide_impl() = 0;
  virtual Result<void> minimize_impl() = 0;
  virtual Result<void> unminimize_impl() = 0;
  virtual Result<void> focus_impl() = 0;
  virtual Result<void> load_url_impl(const url::Url& url) = 0;

  virtual PhysicalSize inner_size_impl() = 0;
  virtual PhysicalPosition outer_position_impl() = 0;
  virtual double scale_factor_impl() = 0;
  // Never 0 pixels wide or high.
  virtual Result<void> set_inner_size_impl(PhysicalSize size) = 0;
  virtual Result<void> set_outer_position_impl(PhysicalPosition position) = 0;

  virtual WindowStateFlags state_impl() = 0;
  virtual bool is_decorated_impl() = 0;
  virtual bool is_visible_impl() = 0;
  virtual bool is_resizable_impl() = 0;
  // Maximizes, or restores the size and place the window had before.
  virtual Result<void> set_maximized_impl(bool maximized) = 0;
  virtual Result<void> set_fullscreen_impl(bool fullscreen) = 0;
  virtual Result<void> set_decorations_impl(bool decorated) = 0;

  // Delivers a change the window still holds back, before the exit reads the windows.
  virtual void settle_impl() {}
  // The application is ending: let go of the native window without reporting anything.
  virtual void discard_impl() = 0;

 protected:
  explicit NativeWindow(std::weak_ptr<WindowCore> core) : core_(std::move(core)) {}

  // Main thread: an event to the window's listeners.
  void report(WindowEvent& event) const;
  void report(WindowEvent&& event) const { report(event); }
  // Main thread: the user asked to close; true when a listener keeps the window.
  bool close_prevented() const;
  // Main thread: the native window is gone. Listeners hear destroyed and are dropped, and
  // the label is free again.
  void report_destroyed() const;

 private:
  std::weak_ptr<WindowCore> core_;
};

}  // namespace dovra::platform
