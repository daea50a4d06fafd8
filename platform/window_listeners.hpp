#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/window_events.hpp"

namespace dovra::platform {

// The listeners of one window. Safe to use from any thread; listeners are called without the
// lock held, so they may add or remove listeners, and one removed while an event is being
// delivered is not called for it.
class WindowListeners {
 public:
  ListenerId add(WindowEventListener listener) {
    std::lock_guard lock(mutex_);
    const ListenerId id = next_id_++;
    entries_.emplace_back(id, std::make_shared<WindowEventListener>(std::move(listener)));
    return id;
  }

  // False when no listener has that id.
  bool remove(ListenerId id) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == id) {
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }

  // Listeners may hold handles to their window; dropping them breaks that cycle.
  void clear() {
    decltype(entries_) dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(entries_);
  }

  void deliver(WindowEvent& event) const {
    for (const auto& [id, listener] : snapshot()) {
      if (is_registered(id)) (*listener)(event);
    }
  }

 private:
  using Entry = std::pair<ListenerId, std::shared_ptr<WindowEventListener>>;
  std::vector<Entry> snapshot() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  bool is_registered(ListenerId id) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
      if (entry.first == id) return true;
    }
    return false;
  }

  mutable std::mutex mutex_;
  ListenerId next_id_ = 1;
  std::vector<Entry> entries_;
};

}  // namespace dovra::platform
