/*
 * Runs a program to its end and returns its exit code with the first part of its error output.
 * Standard output is discarded, and standard error comes back through a pipe. run_program() spawns
 * the program, closes its own write end, drains the pipe and only then waits; waiting first could
 * hang both sides once the pipe is full.
 */
#include "support/process/run_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace dovra::process {
namespace {

// Pairs the init and destroy calls of the spawn settings, so early returns release them. Copying
// is off because two owners would destroy the same settings.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Reads until end of file but keeps at most limit bytes: with a limit of 10 and 8 kept, a piece of
// 5 adds only 2.
std::string read_limited(int fd, std::size_t limit) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Keep draining past the limit, so the program never blocks on a full pipe.
    if (text.size() < limit) text.append(buffer, std::min<std::size_t>(got, limit - text.size()));
  }
  return text;
}

}  // namespace

Result<ProgramOutcome> run_program(const std::vector<std::string>& argv,
                                   const RunOptions& options) {
  if (argv.empty()) return make_error("no program to run");
  std::vector<char*> arguments;
  for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  int error_pipe[2];
  // Close-on-exec keeps both pipe ends out of the new program; the copy that dup2 makes as its
  // standard error does not inherit the flag.
  if (pipe2(error_pipe, O_CLOEXEC) != 0) {
    return make_error("cannot run " + argv[0] + ": " + std::strerror(errno));
  }
  SpawnSetup setup;
  if (options.input_fd >= 0) {
    posix_spawn_file_actions_adddup2(setup.actions(), options.input_fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(setup.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(setup.actions(), error_pipe[1], STDERR_FILENO);
  // The calling thread may block or ignore signals; the program starts with the defaults.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The action of these two signals cannot be changed, so they are left out of the set to reset.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(setup.attributes(), &none);
  posix_spawnattr_setsigdefault(setup.attributes(), &all);
  posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int spawned = options.search_path ? posix_spawnp(&pid, arguments[0], setup.actions(),
                                                   setup.attributes(), arguments.data(), environ)
                                    : posix_spawn(&pid, arguments[0], setup.actions(),
                                                  setup.attributes(), arguments.data(), environ);
  // While this process holds a write end, the read below would never see the end of the file.
  close(error_pipe[1]);
  // posix_spawn() returns the error number instead of setting errno.
  if (spawned != 0) {
    close(error_pipe[0]);
    return make_error("cannot run " + argv[0] + ": " + std::strerror(spawned));
  }
  ProgramOutcome outcome;
  outcome.error_output = read_limited(error_pipe[0], options.max_error_output);
  close(error_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return make_error("cannot wait for " + argv[0] + ": " + std::strerror(errno));
  }
  // A program ended by a signal has no exit code and is reported as -1.
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace dovra::process
