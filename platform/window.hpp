#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/types.hpp"
#include "support/result.hpp"

namespace dovra::platform {

// Events a window reports to its listeners.
class WindowEvent {
 public:
  enum class Kind { close_requested, destroyed, focused, moved, resized };

  explicit WindowEvent(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  // Only meaningful for close_requested: keeps the window open.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  Kind kind_;
  bool close_prevented_ = false;
};

using WindowEventListener = std::function<void(WindowEvent&)>;

// What a backend implements for one window.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual const std::string& label() const = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> unminimise() = 0;
  virtual Result<void> focus() = 0;
  virtual Result<void> load_url(const url::Url& url) = 0;
  virtual Result<void> listen(WindowEventListener listener) = 0;
};

// A cheap shared handle to a window owned by the platform. Operations may be called from
// any thread; the platform carries them out on the main thread.
class Window {
 public:
  explicit Window(std::shared_ptr<WindowBackend> backend) : backend_(std::move(backend)) {}

  const std::string& label() const { return backend_->label(); }
  Result<void> show() const { return backend_->show(); }
  Result<void> hide() const { return backend_->hide(); }
  Result<void> unminimise() const { return backend_->unminimise(); }
  Result<void> focus() const { return backend_->focus(); }
  Result<void> load_url(const url::Url& url) const { return backend_->load_url(url); }
  Result<void> on_window_event(WindowEventListener listener) const {
    return backend_->listen(std::move(listener));
  }

  WindowBackend& backend() const { return *backend_; }

 private:
  std::shared_ptr<WindowBackend> backend_;
};

}  // namespace dovra::platform
