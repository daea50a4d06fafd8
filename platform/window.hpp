#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/types.hpp"
#include "support/result.hpp"

namespace dovra::platform {

// The window-manager states a window can be in at once.
struct WindowStateFlags {
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool operator==(const WindowStateFlags&) const = default;
};

// Events a window reports to its listeners, with their data.
class WindowEvent {
 public:
  enum class Kind { close_requested, destroyed, focused, moved, resized, state_changed };

  static WindowEvent close_requested() { return WindowEvent(Kind::close_requested, {}); }
  static WindowEvent destroyed() { return WindowEvent(Kind::destroyed, {}); }
  static WindowEvent focused() { return WindowEvent(Kind::focused, {}); }
  static WindowEvent moved(PhysicalPosition outer_position) {
    return WindowEvent(Kind::moved, outer_position);
  }
  static WindowEvent resized(PhysicalSize inner_size) {
    return WindowEvent(Kind::resized, inner_size);
  }
  static WindowEvent state_changed(WindowStateFlags state) {
    return WindowEvent(Kind::state_changed, state);
  }

  Kind kind() const { return kind_; }
  // moved: the new outer position.
  PhysicalPosition position() const { return data<PhysicalPosition>(); }
  // resized: the new inner size.
  PhysicalSize size() const { return data<PhysicalSize>(); }
  // state_changed: the flags after the change.
  WindowStateFlags state() const { return data<WindowStateFlags>(); }

  // Only meaningful for close_requested: keeps the window open.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  using Data = std::variant<std::monostate, PhysicalPosition, PhysicalSize, WindowStateFlags>;
  WindowEvent(Kind kind, Data data) : kind_(kind), data_(data) {}
  template <class T>
  T data() const {
    const T* value = std::get_if<T>(&data_);
    return value ? *value : T{};
  }

  Kind kind_;
  Data data_;
  bool close_prevented_ = false;
};

using WindowEventListener = std::function<void(WindowEvent&)>;
// Names a registered listener so it can be removed; never reused within a window.
using ListenerId = std::uint64_t;

// What a backend implements for one window. Sizes and positions are physical pixels: the
// inner size is the web view's, the outer position the top-left corner of the frame.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual const std::string& label() const = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> unminimise() = 0;
  virtual Result<void> minimise() = 0;
  virtual Result<void> focus() = 0;
  virtual Result<void> load_url(const url::Url& url) = 0;

  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<void> set_inner_size(PhysicalSize size) = 0;
  virtual Result<void> set_outer_position(PhysicalPosition position) = 0;

  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<bool> is_decorated() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_resizable() = 0;
  virtual Result<void> set_maximized(bool maximized) = 0;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;
  virtual Result<void> set_decorations(bool decorated) = 0;

  virtual Result<ListenerId> listen(WindowEventListener listener) = 0;
  virtual Result<void> unlisten(ListenerId id) = 0;
};

// A cheap shared handle to a window owned by the platform. Operations may be called from
// any thread; the platform carries them out on the main thread. On a window that is gone
// every operation fails.
class Window {
 public:
  explicit Window(std::shared_ptr<WindowBackend> backend) : backend_(std::move(backend)) {}

  const std::string& label() const { return backend_->label(); }
  Result<void> show() const { return backend_->show(); }
  Result<void> hide() const { return backend_->hide(); }
  Result<void> unminimise() const { return backend_->unminimise(); }
  Result<void> minimise() const { return backend_->minimise(); }
  Result<void> focus() const { return backend_->focus(); }
  Result<void> load_url(const url::Url& url) const { return backend_->load_url(url); }

  Result<PhysicalSize> inner_size() const { return backend_->inner_size(); }
  Result<PhysicalPosition> outer_position() const { return backend_->outer_position(); }
  Result<double> scale_factor() const { return backend_->scale_factor(); }
  Result<void> set_inner_size(PhysicalSize size) const { return backend_->set_inner_size(size); }
  Result<void> set_outer_position(PhysicalPosition position) const {
    return backend_->set_outer_position(position);
  }

  Result<bool> is_maximized() const { return backend_->is_maximized(); }
  Result<bool> is_minimized() const { return backend_->is_minimized(); }
  Result<bool> is_fullscreen() const { return backend_->is_fullscreen(); }
  Result<bool> is_decorated() const { return backend_->is_decorated(); }
  Result<bool> is_visible() const { return backend_->is_visible(); }
  Result<bool> is_resizable() const { return backend_->is_resizable(); }
  // Maximizes, or restores the size and place the window had before.
  Result<void> set_maximized(bool maximized) const { return backend_->set_maximized(maximized); }
  Result<void> set_fullscreen(bool fullscreen) const {
    return backend_->set_fullscreen(fullscreen);
  }
  Result<void> set_decorations(bool decorated) const {
    return backend_->set_decorations(decorated);
  }

  // Listeners run on the main thread, in the order they were added.
  Result<ListenerId> on_window_event(WindowEventListener listener) const {
    return backend_->listen(std::move(listener));
  }
  // The listener is not called again, even for an event being delivered.
  Result<void> unlisten(ListenerId id) const { return backend_->unlisten(id); }

  WindowBackend& backend() const { return *backend_; }

 private:
  std::shared_ptr<WindowBackend> backend_;
};

}  // namespace dovra::platform
