/*
 * Starts child processes with posix_spawn and looks after them until they have been waited for. A
 * launch, whether of a long-lived ChildProcess or of a short command through run_command, goes
 * through one spawn function that wires descriptors 0 to 3, resets signals and passes an explicit
 * environment. ChildProcess then holds the process id until the child is reaped, while run_command
 * reads the child's output to its end under a deadline and reaps it before returning. A parent
 * that reads from a pipe has to close its own write end after the launch, or it never sees end of
 * file.
 */
#include "tests/e2e/harness/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace dovra::e2e {

namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Looks a program up on the PATH the child will have, as a shell of the child's would.
std::string resolve_program(const std::string& program, const Environment& environment) {
  // A name with a slash is a path already and is not looked up. For the rest, an empty PATH entry
  // means the current folder: "/a::/b" is tried as /a, then ".", then /b.
  if (program.find('/') != std::string::npos) return program;
  const std::string path = environment.get("PATH").value_or("/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = end > start ? path.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // For the last entry, end is path.size(), so start becomes one more than that and the loop
    // stops. The <= in the loop condition lets a trailing colon still count as an empty entry.
    start = end + 1;
  }
  return program;
}

// posix_spawn's file actions and attributes, released however the launch ends.
class SpawnSetup {
 public:
  // The actions and attributes need a matching destroy call, so copying is ruled out: two copies
  // would destroy the same object twice.
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Builds the child's descriptors, signals, arguments and environment, then starts it. With
// output_descriptor, standard output goes there and standard error is dropped; otherwise both go
// to the output file, which is emptied first, or to /dev/null. Success only means that the process
// was started; the caller must reap the returned id.
Result<pid_t> spawn(const std::vector<std::string>& argv, const Environment& environment,
                    const std::filesystem::path& output, std::optional<int> output_descriptor,
                    std::optional<int> descriptor_3) {
  if (argv.empty()) return make_error("no program to start");
  SpawnSetup setup;
  // File actions run in the child in the order they are added, so descriptor 1 has to be opened
  // before it is copied to 2 below.
  posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
  if (output_descriptor) {
    posix_spawn_file_actions_adddup2(setup.actions(), *output_descriptor, 1);
    posix_spawn_file_actions_addopen(setup.actions(), 2, "/dev/null", O_WRONLY, 0);
  } else {
    const std::string target = output.empty() ? "/dev/null" : output.string();
    posix_spawn_file_actions_addopen(setup.actions(), 1, target.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(setup.actions(), 1, 2);
  }
  // dup2 clears close-on-exec on the copy, so the child keeps descriptor 3 while the original
  // closes at exec.
  if (descriptor_3) posix_spawn_file_actions_adddup2(setup.actions(), *descriptor_3, 3);

  // The child starts with default signal handling and nothing blocked, whatever this
  // process's threads have set up.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal_number : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD, SIGHUP}) {
    sigaddset(&defaults, signal_number);
  }
  posix_spawnattr_setsigmask(setup.attributes(), &none);
  posix_spawnattr_setsigdefault(setup.attributes(), &defaults);
  // Without these flags the mask and the default set stored above would be ignored.
  posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string program = resolve_program(argv[0], environment);
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  // The pointer arrays below borrow from argv and entries, so both have to stay alive and
  // unchanged until posix_spawnp returns.
  const std::vector<std::string> entries = environment.entries();
  std::vector<char*> variables;
  for (const std::string& entry : entries) variables.push_back(const_cast<char*>(entry.c_str()));
  variables.push_back(nullptr);

  pid_t pid = -1;
  const int error = posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attributes(),
                                 arguments.data(), variables.data());
  // posix_spawnp returns its error number instead of setting errno.
  if (error != 0) return make_error(errno_text("cannot start " + argv[0], error));
  return pid;
}

}  // namespace

// Makes the pipe, then moves both ends to the lowest free descriptors from 10 up and closes the
// low originals.
Result<Pipe> make_pipe() {
  int ends[2];
  // Close-on-exec is set as the pipe is made, so a child that another thread starts at that moment
  // cannot inherit an end.
  if (::pipe2(ends, O_CLOEXEC) != 0) return make_error(errno_text("pipe", errno));
  // Kept away from 0..3 so that dup2 onto descriptor 3 in the child always copies.
  Pipe pipe{UniqueFd(::fcntl(ends[0], F_DUPFD_CLOEXEC, 10)),
            UniqueFd(::fcntl(ends[1], F_DUPFD_CLOEXEC, 10))};
  ::close(ends[0]);
  ::close(ends[1]);
  return pipe;
}

// Splits at the first '=', so "A=b=c" gives A the value "b=c". Entries without '=' are left out.
Environment Environment::inherited() {
  Environment environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) {
      environment.variables_[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  return environment;
}

std::optional<std::string> Environment::get(const std::string& name) const {
  const auto found = variables_.find(name);
  if (found == variables_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> Environment::entries() const {
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables_) entries.push_back(name + "=" + value);
  return entries;
}

Result<ChildProcess> ChildProcess::launch(const LaunchOptions& options) {
  Result<pid_t> pid =
      spawn(options.argv, options.environment, options.output, std::nullopt, options.descriptor_3);
  if (!pid) return pid.error();
  return ChildProcess(*pid);
}

// The source is left with -1, which makes its destructor's stop() do nothing; otherwise it would
// end the process that the new handle owns.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

// The process held so far is stopped first, which can take the whole default grace period.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

// Also reaps: once the child is found to have ended, pid_ is -1 and pid() no longer names it. The
// pid_ > 0 test comes first because waitpid(-1) would wait for any child of this process.
bool ChildProcess::running() { return pid_ > 0 && !reap(std::chrono::milliseconds(0)); }

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  // A child that has ended already is only reaped. Until that happens its id cannot be reused, so
  // the signals below reach this child and no other.
  if (reap(std::chrono::milliseconds(0))) return;
  ::kill(pid_, SIGTERM);
  if (reap(grace)) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// Checks every 20 ms and at least once, so a wait of 0 is a single look. With 50 ms it looks at
// about 0, 20, 40 and 60 ms before it gives up.
bool ChildProcess::reap(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as ended.
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      pid_ = -1;
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<CommandOutput> run_command(const std::vector<std::string>& argv,
                                  const Environment& environment,
                                  std::chrono::milliseconds timeout) {
  Result<Pipe> pipe = make_pipe();
  if (!pipe) return pipe.error();
  Result<pid_t> pid = spawn(argv, environment, {}, pipe->write_end.get(), std::nullopt);
  if (!pid) return pid.error();
  // With this copy open, read would never report end of file, and each command would run into the
  // timeout.
  pipe->write_end.reset();

  std::string output;
  const auto deadline = Clock::now() + timeout;
  bool timed_out = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd readable{.fd = pipe->read_end.get(), .events = POLLIN, .revents = 0};
    // Nothing arrived or the wait was interrupted; the time left is worked out again at the top,
    // so interruptions do not extend the deadline.
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(pipe->read_end.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  if (timed_out) ::kill(*pid, SIGKILL);
  int status = 0;
  // Waits after a kill too, so that no zombie is left behind. On a timeout the output gathered so
  // far is dropped.
  while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return make_error(argv[0] + " did not finish in time");
  return CommandOutput{.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                       .output = std::move(output)};
}

// Returns the line without its newline.
Result<std::string> read_line(int descriptor, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return make_error("no line within the time limit");
    pollfd readable{.fd = descriptor, .events = POLLIN, .revents = 0};
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    // One byte at a time, so whatever follows the newline stays in the descriptor for the next
    // reader.
    char c = 0;
    const ssize_t got = ::read(descriptor, &c, 1);
    if (got <= 0) return make_error("closed before a full line: '" + line + "'");
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace dovra::e2e
