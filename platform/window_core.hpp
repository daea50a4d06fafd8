#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/main_thread_hop.hpp"
#include "platform/native_window.hpp"
#include "platform/window_listeners.hpp"

namespace dovra::platform {

// The platform's half of one window, the same on every backend: its label, its listeners
// and whether its native window still exists. Window handles share it; the native window
// is touched on the main thread only.
class WindowCore : public std::enable_shared_from_this<WindowCore> {
 public:
  WindowCore(std::string label, std::shared_ptr<MainThreadHop> hop);

  const std::string& label() const { return label_; }

  // Runs op(native window) on the main thread: the liveness check and the hop, once for
  // every operation.
  template <class T, class Op>
  Result<T> with_native(Op op) {
    auto result = hop_->invoke([self = shared_from_this(), &op]() -> Result<T> {
      if (!self->native_) return self->gone();
      return op(*self->native_);
    });
    if (!result) return result.error();
    return std::move(*result);
  }

  Result<ListenerId> listen(WindowEventListener listener);
  Result<void> unlisten(ListenerId id);

  // Main thread, from here on.
  // Runs once the native window has been destroyed.
  void on_gone(std::function<void()> then) { on_gone_ = std::move(then); }
  void attach(std::shared_ptr<NativeWindow> native) { native_ = std::move(native); }
  NativeWindow* native() const { return native_.get(); }
  void deliver(WindowEvent& event) const { listeners_.deliver(event); }
  // The native window is gone: listeners hear destroyed and are dropped; the label is free.
  void native_destroyed();
  // The application is ending: the native window and the listeners (which may hold handles
  // to this window) are dropped without a word.
  void discard();

 private:
  Error gone() const { return make_error("window " + label_ + " is gone"); }

  const std::string label_;
  std::shared_ptr<MainThreadHop> hop_;
  std::function<void()> on_gone_;
  std::shared_ptr<NativeWindow> native_;
  WindowListeners listeners_;
};

}  // namespace dovra::platform
