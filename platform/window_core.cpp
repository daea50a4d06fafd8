/*
 * Handles reach the native window through with_native, which hops to the main thread and fails
 * once native_ is null. Events travel the other way, from a NativeWindow's report functions
 * through its core to the listeners. native_destroyed and discard both empty native_ before
 * dropping the listeners.
 */
#include "platform/window_core.hpp"

#include <utility>

namespace dovra::platform {

WindowCore::WindowCore(std::string label, std::shared_ptr<MainThreadHop> hop)
    : label_(std::move(label)), hop_(std::move(hop)) {}

Result<ListenerId> WindowCore::listen(WindowEventListener listener) {
  return with_native<ListenerId>(
      [&](NativeWindow&) -> Result<ListenerId> { return listeners_.add(std::move(listener)); });
}

Result<void> WindowCore::unlisten(ListenerId id) {
  return with_native<void>([&](NativeWindow&) -> Result<void> {
    if (!listeners_.remove(id)) {
      return make_error("window " + label_ + " has no listener " + std::to_string(id));
    }
    return {};
  });
}

void WindowCore::native_destroyed() {
  auto keep_alive = shared_from_this();  // the label's entry may hold the last reference
  auto native = std::move(native_);      // from here on every operation finds the window gone
  auto destroyed = WindowEvent::destroyed();
  listeners_.deliver(destroyed);
  listeners_.clear();
  // The exchange empties on_gone_ before the call, so the callback runs at most once.
  if (on_gone_) std::exchange(on_gone_, nullptr)();
}

void WindowCore::discard() {
  if (auto native = std::move(native_)) native->discard_impl();
  listeners_.clear();
  on_gone_ = nullptr;
}

void NativeWindow::report(WindowEvent& event) const {
  if (auto core = core_.lock()) core->deliver(event);
}

bool NativeWindow::close_prevented() const {
  // Listeners receive this same event object, so a prevent_close() by one of them shows once
  // report() returns; without a core the answer is false.
  auto event = WindowEvent::close_requested();
  report(event);
  return event.close_prevented();
}

void NativeWindow::report_destroyed() const {
  if (auto core = core_.lock()) core->native_destroyed();
}

}  // namespace dovra::platform
