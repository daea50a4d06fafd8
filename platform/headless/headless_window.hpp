#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.hpp"
#include "platform/window_description.hpp"
#include "platform/window_listeners.hpp"

namespace dovra::platform::headless {

class HeadlessBackend;
enum class Operation;

// A copy of a headless window's state at one moment.
struct HeadlessWindowState {
  WindowDescription description;
  bool visible = false;
  bool minimised = false;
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
// would (moved, resized, state_changed), and the state is kept behind a lock, so any thread
// may use it. Listeners are never called with the lock held.
class HeadlessWindow final : public WindowBackend {
 public:
  HeadlessWindow(HeadlessBackend& backend, WindowDescription description, double scale_factor);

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

  HeadlessWindowState snapshot() const;

  // What the user does with the window manager, for tests.
  void user_move(PhysicalPosition position);
  void user_resize(PhysicalSize size);
  void user_set_maximized(bool maximized);
  void user_minimise();
  // close_requested, then destroyed unless a listener prevented it; true when destroyed.
  bool user_close();
  // The application is ending; listeners are dropped so that they release their handles.
  void discard();

 private:
  // Size and place the window goes back to when it leaves maximized and full screen.
  struct Normal {
    PhysicalSize size;
    PhysicalPosition position;
  };

  Result<void> perform(Operation operation);
  template <class T, class Read>
  Result<T> read(Read read_state) const;
  // Applies a change under the lock and then reports what it changed.
  template <class Change>
  Result<void> change(Change apply);
  // Events that take the window from `before` to the current state (lock held).
  std::vector<WindowEvent> events_since(const HeadlessWindowState& before) const;
  void place_for_state();  // lock held
  void deliver(std::vector<WindowEvent> events);

  HeadlessBackend& backend_;
  const std::string label_;
  WindowListeners listeners_;
  mutable std::mutex mutex_;
  HeadlessWindowState state_;
  Normal normal_;
};

}  // namespace dovra::platform::headless
