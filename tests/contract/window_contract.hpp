#pragma once

// The window half of the contract every backend passes: the same typed tests run against
// the headless backend and, when it is built, the GTK backend in real windows under Xvfb
// with a window manager.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.hpp"
#include "platform/headless/headless_backend.hpp"

namespace dovra::platform::contract {

// The scale factor the run expects its windows to have (GDK_SCALE, 1 when unset).
double expected_scale();

// A window of `logical` units is this many physical pixels.
std::uint32_t physical(double logical);

// Headless windows: events arrive while the call that caused them runs.
class HeadlessWindows {
 public:
  HeadlessWindows();
  Result<Window> build(WindowDescription description);
  bool wait_until(const std::function<bool()>& condition) { return condition(); }
  // Until the window is on screen and the window manager has placed it.
  void wait_shown(const Window&) {}
  // As when the user closes it and no listener keeps it.
  void destroy(const Window& window);
  bool has_window_manager() const { return true; }

 private:
  headless::HeadlessBackend backend_;
};

#ifdef DOVRA_CONTRACT_GTK
// GTK windows on the test process's one GTK application: events arrive from the X server
// and the window manager while the main loop runs.
class GtkWindows {
 public:
  Result<Window> build(WindowDescription description);
  bool wait_until(const std::function<bool()>& condition);
  void wait_shown(const Window& window);
  void destroy(const Window& window);
  bool has_window_manager() const;
};
using ContractBackends = ::testing::Types<HeadlessWindows, GtkWindows>;
#else
using ContractBackends = ::testing::Types<HeadlessWindows>;
#endif

struct BackendNames {
  template <class T>
  static std::string GetName(int) {
    if constexpr (std::is_same_v<T, HeadlessWindows>) return "headless";
    return "gtk";
  }
};

// Every event a window reported, in order.
class EventLog {
 public:
  WindowEventListener listener() {
    return [this](WindowEvent& event) { events_.push_back(event); };
  }
  const std::vector<WindowEvent>& events() const { return events_; }
  bool moved_to(PhysicalPosition position) const;
  bool resized_to(PhysicalSize size) const;
  // The flags of the last state_changed event, if there was one.
  std::optional<WindowStateFlags> last_state() const;
  void clear() { events_.clear(); }

 private:
  std::vector<WindowEvent> events_;
};

template <class Backend>
class WindowContract : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& window : windows_) backend_.destroy(window);
  }

  // A window on about:blank with an inner size of 320 by 200 logical units.
  Window build(const std::string& label, bool visible,
               std::optional<LogicalPosition> position = std::nullopt) {
    WindowDescription description;
    description.label = label;
    description.url = url::parse("about:blank").value();
    description.inner_size = LogicalSize{320, 200};
    description.position = position;
    description.visible = visible;
    auto built = backend_.build(std::move(description));
    EXPECT_TRUE(built) << built.error().message;
    windows_.push_back(*built);
    return *built;
  }

  Backend backend_;
  EventLog events_;
  std::vector<Window> windows_;
};

}  // namespace dovra::platform::contract
