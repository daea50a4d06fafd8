/*
 * Runs a command with its standard output on a pipe, reads until the pipe closes or the time is
 * up, then reaps the command. Reading comes before waiting because a command that fills the pipe
 * blocks until somebody drains it.
 */
#include "tests/harness/run_command.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/harness/pipe.hpp"
#include "tests/harness/spawn.hpp"

namespace dovra::harness {

Result<CommandOutput> run_command(const std::vector<std::string>& argv,
                                  const Environment& environment,
                                  std::chrono::milliseconds timeout) {
  Result<Pipe> pipe = make_pipe();
  if (!pipe) return pipe.error();
  Result<pid_t> pid =
      spawn(argv, environment, OutputTarget{.descriptor = pipe->write_end.get()}, std::nullopt);
  if (!pid) return pid.error();
  // End of file comes once no write end is open, so this process must give up its own; otherwise
  // the loop would run into the timeout.
  pipe->write_end.reset();

  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd readable{.fd = pipe->read_end.get(), .events = POLLIN, .revents = 0};
    // A timeout or an interruption returns to the top, where the deadline is checked.
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(pipe->read_end.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes is the normal end; a read error also ends the collection, with the output
    // gathered so far.
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  // Killed before the wait below, which has no time limit of its own; the wait still runs so that
  // no zombie remains.
  if (timed_out) ::kill(*pid, SIGKILL);
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return make_error(argv[0] + " did not finish in time");
  // A command ended by a signal has no exit status and is reported as -1, together with its
  // output.
  return CommandOutput{.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                       .output = std::move(output)};
}

}  // namespace dovra::harness
