#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "tests/harness/environment.hpp"

namespace dovra::harness {

struct LaunchOptions {
  std::vector<std::string> argv;  // argv[0] is looked up on the child's PATH
  Environment environment = Environment::inherited();
  // Standard output and error go here; /dev/null when empty.
  std::filesystem::path output;
  // Handed to the child as file descriptor 3 (for -displayfd and --print-address).
  std::optional<int> descriptor_3;
  // Stopping also ends what the child started (web-engine processes); those that outlive
  // the child can only be waited for after adopt_orphaned_descendants().
  bool stop_descendants = false;
};

// A process started here. It is stopped by its id when the handle goes away, so nothing
// started outlives its owner, also when a test fails or a run breaks off.
class ChildProcess {
 public:
  static Result<ChildProcess> launch(const LaunchOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool running();
  // Waits for the child to end by itself: its exit code (128 + signal when killed), or
  // nothing when it still runs after `wait`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds wait);
  // SIGTERM, then SIGKILL when it has not ended within the grace period.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  ChildProcess(pid_t pid, bool stop_descendants) : pid_(pid), stop_descendants_(stop_descendants) {}
  bool reap(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  bool stop_descendants_ = false;
  std::optional<int> exit_code_;
};

}  // namespace dovra::harness
