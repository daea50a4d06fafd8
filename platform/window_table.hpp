#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.hpp"
#include "platform/window_core.hpp"

namespace dovra::platform {

// The application's live windows by label: a label is held by one window at a time. Read
// from any thread; changed on the main thread.
class WindowTable {
 public:
  bool contains(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return windows_.find(label) != windows_.end();
  }
  std::optional<Window> find(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return std::nullopt;
    return Window(found->second);
  }
  std::vector<Window> all() const {
    std::lock_guard lock(mutex_);
    std::vector<Window> windows;
    for (const auto& [label, core] : windows_) windows.emplace_back(core);
    return windows;
  }
  std::vector<std::shared_ptr<WindowCore>> cores() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<WindowCore>> cores;
    for (const auto& [label, core] : windows_) cores.push_back(core);
    return cores;
  }
  void add(std::shared_ptr<WindowCore> core) {
    std::lock_guard lock(mutex_);
    windows_.emplace(core->label(), std::move(core));
  }
  // Frees the label if that window still holds it.
  void remove(const WindowCore* core) {
    std::shared_ptr<WindowCore> dropped;  // released outside the lock
    std::lock_guard lock(mutex_);
    auto found = windows_.find(core->label());
    if (found != windows_.end() && found->second.get() == core) {
      dropped = std::move(found->second);
      windows_.erase(found);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows_;
};

}  // namespace dovra::platform
