#pragma once

#include <atomic>
#include <cstdint>

#include "platform/application.hpp"

namespace dovra::window {

inline constexpr platform::LogicalSize kDefaultChildWindowSize{1024, 768};

// Numbers for child window labels: 1, 2, 3, ... never reused, also when a build fails.
class ChildWindowCounter {
 public:
  std::uint64_t take() { return next_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> next_{1};
};

// The one counter of the process.
ChildWindowCounter& child_window_counter();

// The new-window hook of every shell web view: a page of the service opens a child window
// ("child-<n>"); anything else goes to open_in_browser and no window is opened. Without a
// request in the features, the child window loads the URL itself.
platform::NewWindowResponse handle_new_window(const platform::AppHandle& app,
                                              ChildWindowCounter& counter, const url::Url& url,
                                              platform::NewWindowFeatures features);

}  // namespace dovra::window
