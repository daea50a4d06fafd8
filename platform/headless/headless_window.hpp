#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_window.hpp"
#include "platform/window_description.hpp"

namespace dovra::platform::headless {

class HeadlessBackend;
enum class Operation;

// A copy of a headless window's state at one moment.
struct HeadlessWindowState {
  WindowDescription description;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  bool focused = false;
  bool destroyed = false;
  double scale_factor = 1;
  PhysicalSize inner_size;
  PhysicalPosition outer_position;
  std::optional<std::string> loaded_url;
};

// The screen every headless window lives on, in physical pixels at scale 1.
inline constexpr PhysicalSize kHeadlessScreen{1920, 1080};
// The inner size of a window whose description gives none, in logical units.
inline constexpr LogicalSize kHeadlessDefaultSize{800, 600};

// A window that models what a real one does: setters report the events a window manager
// would (moved, resized, state_changed). Like every native window it is used on the main
// thread; its state is also kept behind a lock so that tests may read it from any thread.
class HeadlessWindow final : public NativeWindow {
 public:
  HeadlessWindow(HeadlessBackend& backend, WindowDescription description, double scale_factor,
                 std::weak_ptr<WindowCore> core);

  Result<void> show_impl() override;
  Result<void> hide_impl() override;
  Result<void> minimize_impl() override;
  Result<void> unminimize_impl() override;
  Result<void> focus_impl() override;
  Result<void> load_url_impl(const url::Url& url) override;

  PhysicalSize inner_size_impl() override { return snapshot().inner_size; }
  PhysicalPosition outer_position_impl() override { return snapshot().outer_position; }
  double scale_factor_impl() override { return snapshot().scale_factor; }
  Result<void> set_inner_size_impl(PhysicalSize size) override;
  Result<void> set_outer_position_impl(PhysicalPosition position) override;

  WindowStateFlags state_impl() override;
  bool is_decorated_impl() override { return snapshot().decorated; }
  bool is_visible_impl() override { return snapshot().visible; }
  bool is_resizable_impl() override { return snapshot().resizable; }
  Result<void> set_maximized_impl(bool maximized) override;
  Result<void> set_fullscreen_impl(bool fullscreen) override;
  Result<void> set_decorations_impl(bool decorated) override;

  void discard_impl() override {}

  // Any thread.
  HeadlessWindowState snapshot() const;

  // What the user does with the window manager, for tests; main thread.
  void user_move(PhysicalPosition position);
  void user_resize(PhysicalSize size);
  void user_set_maximized(bool maximized);
  void user_minimize();
  // close_requested, then destroyed unless a listener prevented it.
  void user_close();

 private:
  // Size and place the window goes back to when it leaves maximized and full screen.
  struct Normal {
    PhysicalSize size;
    PhysicalPosition position;
  };

  // Journals the operation, then applies the change unless the test made it fail.
  template <class Change>
  Result<void> perform(Operation operation, Change apply);
  // Applies a change under the lock and then reports what it changed.
  template <class Change>
  void change(Change apply);
  // Events that take the window from `before` to the current state (lock held).
  std::vector<WindowEvent> events_since(const HeadlessWindowState& before) const;
  void place_for_state();  // lock held

  HeadlessBackend& backend_;
  const std::string label_;
  mutable std::mutex mutex_;
  HeadlessWindowState state_;
  Normal normal_;
};

}  // namespace dovra::platform::headless
