#include "src/main/second_launch_relay.hpp"

namespace dovra::shell {

void SecondLaunchRelay::receive(std::vector<std::string> arguments) {
  std::optional<platform::AppHandle> app;
  {
    std::lock_guard lock(mutex_);
    if (!app_) {
      if (waiting_.size() < kMaxWaiting) waiting_.push_back(std::move(arguments));
      return;
    }
    app = app_;
  }
  // Posted, not invoked: the exit hook waits for this thread, and the main thread may be
  // running it.
  (void)app->post([self = shared_from_this(), app = *app, arguments = std::move(arguments)] {
    self->handler_(app, arguments);
  });
}

void SecondLaunchRelay::open(const platform::AppHandle& app) {
  std::deque<std::vector<std::string>> waited;
  {
    std::lock_guard lock(mutex_);
    if (app_) return;
    app_ = app;
    waited.swap(waiting_);
  }
  for (const auto& arguments : waited) handler_(app, arguments);
}

}  // namespace dovra::shell
