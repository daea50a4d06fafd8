#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tests/e2e/harness/desktop.hpp"

struct _XDisplay;

namespace dovra::e2e {

// A window of this process painted like the splash page's offline notice: a light page with
// one dark 100x34 button whose top-left corner is at (300, 200). Kept apart from the tests
// because Xlib's macros clash with GoogleTest's names.
class PaintedWindow {
 public:
  explicit PaintedWindow(const std::string& display_name);
  ~PaintedWindow();
  PaintedWindow(const PaintedWindow&) = delete;
  PaintedWindow& operator=(const PaintedWindow&) = delete;

  bool open() const { return display_ != nullptr; }
  WindowId id() const { return window_; }

  // Handles events until the window has been painted once; false when no Expose came in time.
  bool paint_when_exposed();
  // The next button press on the window, if one comes within a few seconds.
  std::optional<Point> next_button_press();

 private:
  _XDisplay* display_ = nullptr;
  WindowId window_ = 0;
};

}  // namespace dovra::e2e
