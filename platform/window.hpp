#pragma once

#include <memory>
#include <string>

#include "platform/types.hpp"
#include "platform/window_events.hpp"
#include "support/result.hpp"

namespace dovra::platform {

class NativeWindow;
class WindowCore;

// A cheap shared handle to a window owned by the platform. Operations may be called from
// any thread; the platform carries them out on the main thread. On a window that is gone
// every operation fails.
class Window {
 public:
  explicit Window(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}

  const std::string& label() const;
  Result<void> show() const;
  Result<void> hide() const;
  Result<void> unminimize() const;
  Result<void> minimize() const;
  Result<void> focus() const;
  Result<void> load_url(const url::Url& url) const;

  // Physical pixels: the inner size is the web view's, the outer position the top-left
  // corner of the frame.
  Result<PhysicalSize> inner_size() const;
  Result<PhysicalPosition> outer_position() const;
  Result<double> scale_factor() const;
  Result<void> set_inner_size(PhysicalSize size) const;
  Result<void> set_outer_position(PhysicalPosition position) const;

  // The three window-manager states at once.
  Result<WindowStateFlags> state() const;
  Result<bool> is_maximized() const;
  Result<bool> is_minimized() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_decorated() const;
  Result<bool> is_visible() const;
  Result<bool> is_resizable() const;
  // Maximizes, or restores the size and place the window had before.
  Result<void> set_maximized(bool maximized) const;
  Result<void> set_fullscreen(bool fullscreen) const;
  Result<void> set_decorations(bool decorated) const;

  // Listeners run on the main thread, in the order they were added.
  Result<ListenerId> on_window_event(WindowEventListener listener) const;
  // The listener is not called again, even for an event being delivered.
  Result<void> unlisten(ListenerId id) const;

  // Main thread only: the backend's window, null once it is gone.
  NativeWindow* native() const;

 private:
  std::shared_ptr<WindowCore> core_;
};

}  // namespace dovra::platform
