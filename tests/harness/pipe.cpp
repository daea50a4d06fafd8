/*
 * Makes close-on-exec pipes whose ends sit above descriptor 3, and reads a single line from a
 * descriptor against a deadline.
 */
#include "tests/harness/pipe.hpp"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

namespace dovra::harness {

namespace {

// Above 3, so that handing a descriptor to a child as its descriptor 3 is never a no-op that
// keeps its close-on-exec flag.
UniqueFd descriptor_above_3(int descriptor) {
  // Takes the lowest free descriptor from 4 up and sets close-on-exec on the copy, since a
  // duplicate does not inherit that flag.
  UniqueFd moved(::fcntl(descriptor, F_DUPFD_CLOEXEC, 4));
  ::close(descriptor);
  return moved;
}

}  // namespace

Result<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return make_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  Pipe pipe{descriptor_above_3(ends[0]), descriptor_above_3(ends[1])};
  if (!pipe.read_end || !pipe.write_end) return make_error("cannot move a pipe's descriptors");
  return pipe;
}

Result<std::string> read_line(int descriptor, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remaining time is worked out again in each round, so interruptions do not extend the
    // limit. Less than a millisecond left is cut to 0 and counts as expired.
    if (left.count() <= 0) return make_error("no line within the time limit");
    pollfd readable{.fd = descriptor, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      return make_error(std::string("cannot wait for a line: ") + std::strerror(errno));
    }
    // A poll that timed out or was interrupted goes back to the deadline check, which decides
    // whether to give up.
    if (ready <= 0) continue;
    char c = 0;
    // One byte at a time, so nothing after the newline is taken from the descriptor and a later
    // reader still finds it.
    const ssize_t got = ::read(descriptor, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means the writers have closed; the partial line goes into the message to show how
    // far the writer got.
    if (got <= 0) return make_error("closed before a full line: '" + line + "'");
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace dovra::harness
