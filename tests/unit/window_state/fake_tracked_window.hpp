#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/services/window_state/window_state_tracker.hpp"

namespace dovra::platform::window_state {

// A window that keeps a journal of what was done to it and, like a real one, reports moves
// and resizes as they happen, also the ones the restore itself causes.
class FakeWindow final : public TrackedWindow {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  WindowStateTracker* reports_to = nullptr;
  std::vector<std::string> journal;
  PhysicalSize size{640, 480};
  std::optional<PhysicalPosition> position = PhysicalPosition{0, 0};
  bool maximized = false, minimized = false, fullscreen = false, decorated = true, resizable = true,
       visible = false;
  std::vector<MonitorRect> attached = {{0, 0, 1920, 1080}};

  std::string label() const override { return label_; }
  PhysicalSize inner_size() const override { return size; }
  std::optional<PhysicalPosition> outer_position() const override { return position; }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return minimized; }
  bool is_fullscreen() const override { return fullscreen; }
  bool is_decorated() const override { return decorated; }
  bool is_resizable() const override { return resizable; }
  bool is_visible() const override { return visible; }
  std::vector<MonitorRect> monitors() const override { return attached; }

  void set_decorations(bool value) override {
    decorated = value;
    journal.push_back(value ? "decorations on" : "decorations off");
  }
  void set_outer_position(PhysicalPosition value) override {
    journal.push_back("move " + std::to_string(value.x) + "," + std::to_string(value.y));
    user_moves_to(value);
  }
  void set_inner_size(PhysicalSize value) override {
    journal.push_back("size " + std::to_string(value.width) + "x" + std::to_string(value.height));
    user_resizes_to(value);
  }
  void maximize() override {
    journal.push_back("maximize");
    user_maximizes();
  }
  void set_fullscreen(bool value) override {
    fullscreen = value;
    journal.push_back(value ? "fullscreen on" : "fullscreen off");
  }
  void show() override {
    visible = true;
    journal.push_back("show");
  }
  void focus() override { journal.push_back("focus"); }

  // What the user or the window manager does, reported as the platform would.
  void user_moves_to(PhysicalPosition value) {
    if (position) position = value;  // else, as on Wayland, the position stays unknown
    if (reports_to) reports_to->window_moved(*this, value);
  }
  void user_resizes_to(PhysicalSize value) {
    size = value;
    if (reports_to) reports_to->window_resized(*this, value);
  }
  void user_maximizes() {
    maximized = true;
    user_moves_to({0, 0});
    user_resizes_to({1920, 1080});
  }

 private:
  std::string label_;
};

}  // namespace dovra::platform::window_state
