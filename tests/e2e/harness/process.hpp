#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "tests/e2e/harness/unique_fd.hpp"

namespace dovra::e2e {

// The environment a child process gets: a copy of this process's, changed by the harness.
class Environment {
 public:
  static Environment inherited();

  void set(const std::string& name, std::string value) { variables_[name] = std::move(value); }
  void unset(const std::string& name) { variables_.erase(name); }
  std::optional<std::string> get(const std::string& name) const;

  std::vector<std::string> entries() const;  // NAME=value

 private:
  std::map<std::string, std::string> variables_;
};

struct LaunchOptions {
  std::vector<std::string> argv;  // argv[0] is looked up on the child's PATH
  Environment environment = Environment::inherited();
  // Standard output and error go here; /dev/null when empty.
  std::filesystem::path output;
  // Handed to the child as file descriptor 3 (for -displayfd and --print-address).
  std::optional<int> descriptor_3;
};

// A process the harness started. It is stopped by its id when the handle goes away, so
// nothing a test starts outlives it, also when the test fails.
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
  // SIGTERM, then SIGKILL when it has not ended within the grace period.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  bool reap(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
};

struct CommandOutput {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string output;    // standard output
};

// Runs a short command to its end and collects its standard output.
Result<CommandOutput> run_command(const std::vector<std::string>& argv,
                                  const Environment& environment,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A pipe whose ends close on exec; a child gets an end only through LaunchOptions.
Result<Pipe> make_pipe();

// Reads one line from a descriptor, giving up after the timeout or at end of file.
Result<std::string> read_line(int descriptor, std::chrono::milliseconds timeout);

}  // namespace dovra::e2e
