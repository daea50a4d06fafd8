/*
 * Starts a program with posix_spawn, with its standard streams, signal state and environment set
 * explicitly. The redirections are queued as file actions, which the child carries out in the
 * order they were added, before the program begins. The caller gets the bare process id and has to
 * reap it.
 */
#include "tests/harness/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

namespace dovra::harness {

namespace {

// Looks a program up on the PATH the child will have, as a shell of the child's would.
std::string resolve_program(const std::string& program, const Environment& environment) {
  // A name with a slash is a path already and is not searched for, as in a shell.
  if (program.find('/') != std::string::npos) return program;
  const std::string path = environment.get("PATH").value_or("/usr/bin:/bin");
  std::size_t start = 0;
  // The "<=" lets an empty last entry count: for "/bin:", of length 5, the second round starts at
  // 5 and yields the current folder.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // An empty entry stands for the current folder, so "/a::/b" is searched as "/a", "." and "/b".
    const std::string folder = end > start ? path.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // Nothing matched, so the bare name goes on to posix_spawnp, which reports the error if it finds
  // nothing either.
  return program;
}

// posix_spawn's file actions and attributes, released however the launch ends.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  // Not copyable, because a second copy would destroy the same actions and attributes again.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

Result<pid_t> spawn(const std::vector<std::string>& argv, const Environment& environment,
                    const OutputTarget& output, std::optional<int> descriptor_3) {
  if (argv.empty()) return make_error("no program to start");
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
  if (output.descriptor) {
    // The duplicate does not carry close-on-exec, so standard output stays open in the program
    // while the original descriptor closes.
    posix_spawn_file_actions_adddup2(setup.actions(), *output.descriptor, 1);
    posix_spawn_file_actions_addopen(setup.actions(), 2, "/dev/null", O_WRONLY, 0);
  } else {
    const std::string target = output.file.empty() ? "/dev/null" : output.file.string();
    posix_spawn_file_actions_addopen(setup.actions(), 1, target.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes after standard output is opened, because it copies that descriptor. Both streams then
    // share one file position and do not overwrite each other's text.
    posix_spawn_file_actions_adddup2(setup.actions(), 1, 2);
  }
  if (descriptor_3) posix_spawn_file_actions_adddup2(setup.actions(), *descriptor_3, 3);

  // The child starts with default signal handling and nothing blocked, whatever this
  // process's threads have set up.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Handlers are reset by exec anyway, but an ignored signal stays ignored in the new program;
  // naming these signals restores their default action.
  for (int signal_number : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD, SIGHUP}) {
    sigaddset(&defaults, signal_number);
  }
  posix_spawnattr_setsigmask(setup.attributes(), &none);
  posix_spawnattr_setsigdefault(setup.attributes(), &defaults);
  // Without these flags the mask and the default set stored above would have no effect.
  posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string program = resolve_program(argv[0], environment);
  std::vector<char*> arguments;
  // The pointers refer to the strings in argv and are valid while those are unchanged. posix_spawn
  // takes non-const pointers but does not modify the text.
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  // Kept in a named variable because the pointers below refer to its strings until the spawn call
  // returns.
  const std::vector<std::string> entries = environment.entries();
  std::vector<char*> variables;
  for (const std::string& entry : entries) variables.push_back(const_cast<char*>(entry.c_str()));
  // Both arrays end with a null pointer, which is how their length is found.
  variables.push_back(nullptr);

  pid_t pid = -1;
  const int error = posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attributes(),
                                 arguments.data(), variables.data());
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (error != 0) return make_error("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

}  // namespace dovra::harness
