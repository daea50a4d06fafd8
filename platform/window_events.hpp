#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include "platform/types.hpp"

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

}  // namespace dovra::platform
