/*
 * Runs a program as a child process and later ends it with everything it started. spawn turns
 * SpawnOptions into argument, environment and descriptor setup and returns a ChildProcess that
 * owns the process id; stop takes that id back, signals the tree and polls through wait_for_end. A
 * Pipe carries lines from the child, whose end becomes its descriptor 3. Calling
 * adopt_orphaned_descendants before a tree is stopped lets the polling reap processes whose parent
 * has gone.
 */
#include "bench/startup/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "bench/startup/process_tree.hpp"

extern char** environ;

namespace dovra::bench {

namespace {

std::string system_error(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Above 3, so that handing a descriptor to a child as its descriptor 3 is never a no-op that
// keeps its close-on-exec flag.
int descriptor_above_3(int descriptor) {
  // Takes the lowest free number from 4 up. The old descriptor is closed even when this fails, so
  // the caller owns just the result, or gets -1.
  const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 4);
  ::close(descriptor);
  return moved;
}

bool has_ended(pid_t pid) {
  // Reaps an ended child at once and drops its exit status; 0 means a child still running, -1 that
  // the process is not our child.
  const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
  if (reaped == pid) return true;
  if (reaped == 0) return false;
  // Not a child of ours (yet): it is alive while the id exists.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Returns the processes that were still there when the time was up.
std::vector<pid_t> wait_for_end(std::vector<pid_t> pids, std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (true) {
    // Erasing a process as soon as it is reaped matters: its id may be reused, so it must not be
    // asked about again. The sweep comes before the deadline check, so even a zero grace period
    // reaps what has already ended.
    std::erase_if(pids, has_ended);
    if (pids.empty() || std::chrono::steady_clock::now() >= deadline) return pids;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void send(const std::vector<pid_t>& pids, int signal) {
  for (const pid_t pid : pids) ::kill(pid, signal);
}

}  // namespace

Environment Environment::inherited() {
  Environment environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.variables_[std::string(text.substr(0, equals))] =
        std::string(text.substr(equals + 1));
  }
  return environment;
}

std::vector<std::string> Environment::entries() const {
  std::vector<std::string> entries;
  entries.reserve(variables_.size());
  for (const auto& [name, value] : variables_) entries.push_back(name + "=" + value);
  return entries;
}

Result<Pipe> Pipe::open() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return make_error(system_error("cannot make a pipe", errno));
  // With pipe ends 3 and 4, and 5 and 6 free, the read end moves to 5 because 4 is still taken,
  // and the write end then moves to 6.
  const int read_end = descriptor_above_3(ends[0]);
  const int write_end = descriptor_above_3(ends[1]);
  if (read_end < 0 || write_end < 0) {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
    return make_error("cannot move a pipe's descriptors");
  }
  return Pipe(read_end, write_end);
}

// The source is left with -1 at both ends, which its destructor skips, so each descriptor is
// closed once.
Pipe::Pipe(Pipe&& other) noexcept
    : read_end_(std::exchange(other.read_end_, -1)),
      write_end_(std::exchange(other.write_end_, -1)) {}

Pipe::~Pipe() {
  if (read_end_ >= 0) ::close(read_end_);
  close_write_end();
}

void Pipe::close_write_end() {
  if (write_end_ >= 0) ::close(std::exchange(write_end_, -1));
}

Result<std::string> Pipe::read_line(std::chrono::milliseconds timeout) {
  // The deadline covers the whole line, not each byte, so a slow writer cannot extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return make_error("no line within the time allowed");
    pollfd readable{.fd = read_end_, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return make_error(system_error("cannot wait for a pipe", errno));
    // Goes round again so that the check on the time left reports the timeout.
    if (ready == 0) continue;
    char byte = 0;
    // Reads one byte at a time so that nothing after the newline is taken; the next call finds the
    // following line intact.
    const ssize_t got = ::read(read_end_, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    // End of file comes only when every write end is closed, so the parent has to call
    // close_write_end after the spawn to notice a child that died. A partial line is dropped.
    if (got <= 0) return make_error("the pipe closed before a whole line came");
    if (byte == '\n') return line;
    line += byte;
  }
}

Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
  if (options.argv.empty()) return make_error("nothing to run");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The duplicate does not inherit close-on-exec, so descriptor 3 stays open in the new program
  // while the original closes.
  if (options.descriptor_3) posix_spawn_file_actions_adddup2(&actions, *options.descriptor_3, 3);

  // The child starts with no blocked signals, whatever this process's threads block.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (const auto& argument : options.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Needs a name of its own: envp points into these strings, which must live until the spawn call
  // returns.
  const std::vector<std::string> entries = options.environment.entries();
  std::vector<char*> envp;
  for (const auto& entry : entries) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  // Returns the error number instead of setting errno, hence system_error gets the result itself.
  const int failed = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return make_error(system_error("cannot start " + options.argv[0], failed));
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

// Clearing pid_ first makes a second call, or the destructor after an explicit stop, do nothing.
// Each of the four waits may use the full grace period, so the default of 5 s can add up to about
// 20 s.
void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  const pid_t root = std::exchange(pid_, -1);
  // Listed before the root ends: afterwards they are no longer its descendants.
  const std::vector<pid_t> descendants = descendants_of(root);

  ::kill(root, SIGTERM);
  if (!wait_for_end({root}, grace).empty()) {
    ::kill(root, SIGKILL);
    ::waitpid(root, nullptr, 0);
  }
  // Web-engine processes end by themselves once their program is gone; a stuck one is ended.
  std::vector<pid_t> left = wait_for_end(descendants, grace);
  send(left, SIGTERM);
  left = wait_for_end(std::move(left), grace);
  send(left, SIGKILL);
  wait_for_end(std::move(left), grace);
}

Result<void> adopt_orphaned_descendants() {
  // Orphans then become children of this process instead of going to init, and waitpid in
  // has_ended can collect them.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    return make_error(system_error("cannot adopt orphaned descendants", errno));
  }
  return {};
}

}  // namespace dovra::bench
