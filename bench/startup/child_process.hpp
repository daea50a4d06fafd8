#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace dovra::bench {

// The environment a launched program gets: a copy of this process's, changed where needed.
class Environment {
 public:
  static Environment inherited();

  void set(const std::string& name, std::string value) { variables_[name] = std::move(value); }
  void unset(const std::string& name) { variables_.erase(name); }
  std::vector<std::string> entries() const;  // NAME=value

 private:
  std::map<std::string, std::string> variables_;
};

// The two ends of a pipe; both close on exec, a child gets one only as its descriptor 3.
class Pipe {
 public:
  static Result<Pipe> open();
  Pipe(Pipe&& other) noexcept;
  Pipe& operator=(Pipe&&) = delete;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe();

  int write_end() const { return write_end_; }
  void close_write_end();
  // One line, without its end; an error at end of file or after the timeout.
  Result<std::string> read_line(std::chrono::milliseconds timeout);

 private:
  Pipe(int read_end, int write_end) : read_end_(read_end), write_end_(write_end) {}
  int read_end_ = -1;
  int write_end_ = -1;
};

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is looked up on this process's PATH
  Environment environment = Environment::inherited();
  std::optional<int> descriptor_3;  // handed to the child as its descriptor 3
};

// A program this process started, with everything it starts in turn. Stopping it ends the
// whole tree by process id, so no web-engine process outlives its run.
class ChildProcess {
 public:
  static Result<ChildProcess> spawn(const SpawnOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { stop(); }

  pid_t pid() const { return pid_; }
  // SIGTERM, then SIGKILL for whatever has not ended within the grace period.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
};

// Makes this process adopt the orphans of its descendants, so the web-engine processes of a
// stopped program can be waited for and reaped here.
Result<void> adopt_orphaned_descendants();

}  // namespace dovra::bench
