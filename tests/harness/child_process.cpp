/*
 * Owns one spawned child through its process id, where a positive id means the child has not been
 * reaped yet. Status checks, waits and the stop go through reap, which records the exit code and
 * sets the id to -1, after which stopping does nothing. Moving a handle passes the id on, so one
 * handle at a time is responsible for the child.
 */
#include "tests/harness/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "tests/harness/process_tree.hpp"
#include "tests/harness/spawn.hpp"

namespace dovra::harness {

Result<ChildProcess> ChildProcess::launch(const LaunchOptions& options) {
  Result<pid_t> pid = spawn(options.argv, options.environment, OutputTarget{.file = options.output},
                            options.descriptor_3);
  if (!pid) return pid.error();
  return ChildProcess(*pid, options.stop_descendants);
}

// The source is left with -1, so its destructor has nothing to stop.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stop_descendants_(other.stop_descendants_),
      exit_code_(other.exit_code_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is stopped before its id is overwritten; otherwise nothing would end
    // or reap it.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    stop_descendants_ = other.stop_descendants_;
    exit_code_ = other.exit_code_;
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

// Asking has a side effect: a child found to have ended is reaped here, and its exit code is kept
// for wait_for_exit.
bool ChildProcess::running() { return pid_ > 0 && !reap(std::chrono::milliseconds(0)); }

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  // Listed before the child ends: afterwards they are no longer its descendants.
  const std::vector<pid_t> descendants =
      stop_descendants_ ? descendants_of(pid_) : std::vector<pid_t>{};
  // A child that already ended is collected first and gets no signal. Until it is reaped its id
  // cannot be reused, so the signals below reach the right process.
  if (!reap(std::chrono::milliseconds(0))) {
    ::kill(pid_, SIGTERM);
    if (!reap(grace)) {
      ::kill(pid_, SIGKILL);
      // This wait drops the status, so a child that needed SIGKILL leaves no exit code behind.
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
  }
  // Web-engine processes end by themselves once their program is gone; a stuck one is ended.
  end_processes(descendants, grace);
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds wait) {
  if (pid_ > 0 && !reap(wait)) return std::nullopt;
  return exit_code_;
}

bool ChildProcess::reap(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child killed by SIGKILL, signal 9, is recorded as 128 + 9 = 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // ECHILD means there is no such child left to wait for; it counts as ended, without an exit
    // code.
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      pid_ = -1;
      return true;
    }
    // Checked after the waitpid, so a wait of zero still makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace dovra::harness
