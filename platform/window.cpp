/*
 * Forwards window operations to the native window through the shared core's with_native, so each
 * answer comes back as a Result carrying a value or an error. The label and the listeners belong
 * to the core itself and do not take that path. Methods are const because they change the native
 * window, not this handle.
 */
#include "platform/window.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/window_core.hpp"

namespace dovra::platform {

namespace {

// An operation that gives no value, and one that reads one.
template <class Op>
Result<void> act(WindowCore& core, Op op) {
  return core.with_native<void>(op);
}
// T stands first so that callers name only it and the rest is deduced. The lambda's declared
// return type turns a plain value from read_native into the Result<T> that with_native is asked
// for.
template <class T, class Read>
Result<T> read(WindowCore& core, Read read_native) {
  return core.with_native<T>(
      [&](NativeWindow& native) -> Result<T> { return read_native(native); });
}

}  // namespace

const std::string& Window::label() const { return core_->label(); }

Result<void> Window::show() const {
  return act(*core_, [](NativeWindow& native) { return native.show_impl(); });
}
Result<void> Window::hide() const {
  return act(*core_, [](NativeWindow& native) { return native.hide_impl(); });
}
Result<void> Window::unminimize() const {
  return act(*core_, [](NativeWindow& native) { return native.unminimize_impl(); });
}
Result<void> Window::minimize() const {
  return act(*core_, [](NativeWindow& native) { return native.minimize_impl(); });
}
Result<void> Window::focus() const {
  return act(*core_, [](NativeWindow& native) { return native.focus_impl(); });
}
Result<void> Window::load_url(const url::Url& url) const {
  // The URL is captured by reference, so the operation must not be kept beyond this call; the
  // setters below copy their small arguments instead.
  return act(*core_, [&](NativeWindow& native) { return native.load_url_impl(url); });
}

Result<PhysicalSize> Window::inner_size() const {
  return read<PhysicalSize>(*core_, [](NativeWindow& native) { return native.inner_size_impl(); });
}
Result<PhysicalPosition> Window::outer_position() const {
  return read<PhysicalPosition>(*core_,
                                [](NativeWindow& native) { return native.outer_position_impl(); });
}
Result<double> Window::scale_factor() const {
  return read<double>(*core_, [](NativeWindow& native) { return native.scale_factor_impl(); });
}
// Zero is refused here, before the toolkit sees it, while an oversized side is reduced without an
// error. A caller restoring a saved size therefore has to skip zeros itself if it does not want
// the failure.
Result<void> Window::set_inner_size(PhysicalSize size) const {
  if (size.width == 0 || size.height == 0) {
    return make_error("window " + label() + " cannot be made 0 pixels wide or high");
  }
  // The toolkits take sizes as int; a larger one (from a settings file, say) is cut to fit.
  constexpr auto kLargest = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
  // Each side is cut on its own, so the proportions may change: 3000000000 by 600 becomes
  // 2147483647 by 600.
  size = {std::min(size.width, kLargest), std::min(size.height, kLargest)};
  return act(*core_, [size](NativeWindow& native) { return native.set_inner_size_impl(size); });
}
Result<void> Window::set_outer_position(PhysicalPosition position) const {
  return act(*core_,
             [position](NativeWindow& native) { return native.set_outer_position_impl(position); });
}

// Gives the three flags from one native read. Prefer it when more than one is needed: separate
// calls to the single-flag methods below each read anew, and the window may change between them.
Result<WindowStateFlags> Window::state() const {
  return read<WindowStateFlags>(*core_, [](NativeWindow& native) { return native.state_impl(); });
}
Result<bool> Window::is_maximized() const {
  return read<bool>(*core_, [](NativeWindow& native) { return native.state_impl().maximized; });
}
Result<bool> Window::is_minimized() const {
  return read<bool>(*core_, [](NativeWindow& native) { return native.state_impl().minimized; });
}
Result<bool> Window::is_fullscreen() const {
  return read<bool>(*core_, [](NativeWindow& native) { return native.state_impl().fullscreen; });
}
Result<bool> Window::is_decorated() const {
  return read<bool>(*core_, [](NativeWindow& native) { return native.is_decorated_impl(); });
}
Result<bool> Window::is_visible() const {
  return read<bool>(*core_, [](NativeWindow& native) { return native.is_visible_impl(); });
}
Result<bool> Window::is_resizable() const {
  return read<bool>(*core_, [](NativeWindow& native) { return native.is_resizable_impl(); });
}
Result<void> Window::set_maximized(bool maximized) const {
  return act(*core_,
             [maximized](NativeWindow& native) { return native.set_maximized_impl(maximized); });
}
Result<void> Window::set_fullscreen(bool fullscreen) const {
  return act(*core_,
             [fullscreen](NativeWindow& native) { return native.set_fullscreen_impl(fullscreen); });
}
Result<void> Window::set_decorations(bool decorated) const {
  return act(*core_,
             [decorated](NativeWindow& native) { return native.set_decorations_impl(decorated); });
}

// The id returned is what unlisten needs to remove the listener. Whatever the listener captures
// must live until it is removed or dropped with the window; the window state tracker, for one,
// captures itself and cannot be copied or moved for that reason.
Result<ListenerId> Window::on_window_event(WindowEventListener listener) const {
  return core_->listen(std::move(listener));
}
Result<void> Window::unlisten(ListenerId id) const { return core_->unlisten(id); }

// Hands the pointer out directly, without with_native around its use and without a Result to say
// why there is none.
NativeWindow* Window::native() const { return core_->native(); }

}  // namespace dovra::platform
