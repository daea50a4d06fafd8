#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.hpp"

namespace dovra::shell {

// Carries what a second launch handed over from the single-instance listener's thread to the
// main thread. The listener starts before the application exists, and the main window must
// come from the setup step, so launches that arrive before open() wait here and are handled
// once the setup step has run.
class SecondLaunchRelay : public std::enable_shared_from_this<SecondLaunchRelay> {
 public:
  // Runs on the main thread with the arguments of one second launch, program path first.
  using Handler = std::function<void(const platform::AppHandle& app,
                                     const std::vector<std::string>& arguments)>;

  // Launches kept while the shell is still starting; more are dropped (each has already
  // brought the window forward as far as it can: the first launch shows it anyway).
  static constexpr std::size_t kMaxWaiting = 32;

  explicit SecondLaunchRelay(Handler handler) : handler_(std::move(handler)) {}

  // Any thread, the listener's in practice: never waits for the main thread.
  void receive(std::vector<std::string> arguments);
  // On the main thread once the main window exists: handles the launches that waited, in
  // order, and from now on posts each new one to the main thread.
  void open(const platform::AppHandle& app);

 private:
  Handler handler_;
  std::mutex mutex_;
  std::optional<platform::AppHandle> app_;
  std::deque<std::vector<std::string>> waiting_;
};

}  // namespace dovra::shell
