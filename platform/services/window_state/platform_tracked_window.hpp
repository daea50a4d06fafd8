#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/application.hpp"
#include "platform/services/window_state/tracked_window.hpp"

namespace dovra::platform::window_state {

// A platform window as the tracker sees it. A failed call (the window is gone) reads as the
// plain state and changes nothing: the tracker only records what it can see.
class PlatformTrackedWindow final : public TrackedWindow {
 public:
  PlatformTrackedWindow(AppHandle app, Window window);

  const Window& window() const { return window_; }

  std::string label() const override { return label_; }
  PhysicalSize inner_size() const override;
  std::optional<PhysicalPosition> outer_position() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_fullscreen() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_visible() const override;
  std::vector<MonitorRect> monitors() const override;

  void set_decorations(bool decorated) override;
  void set_outer_position(PhysicalPosition position) override;
  void set_inner_size(PhysicalSize size) override;
  void maximize() override;
  void set_fullscreen(bool fullscreen) override;
  void show() override;
  void focus() override;

 private:
  AppHandle app_;
  Window window_;
  // Asked for on every event otherwise, and the label never changes.
  const std::string label_;
};

}  // namespace dovra::platform::window_state
