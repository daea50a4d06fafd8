/*
 * Starts programs without a shell and waits for their exit status, with or without capturing
 * standard output. Both forms return -1 when the program cannot be started or does not exit
 * normally. The file helpers throw on failure instead.
 */
#include "tests/release_service/programs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace dovra::release_service {

namespace {

// Exit statuses run from 0 to 255, so -1 cannot be mistaken for one; a program ended by a signal
// gives -1 too.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Appends to `output`, keeping what the caller already had in it.
int run_program(const std::vector<std::string>& argv, std::string& output) {
  std::vector<char*> args;
  // The pointers refer into `argv`, which must stay unchanged until the program is started.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int pipe_ends[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as standard
  // output does not carry the flag.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end open, the read loop below would never see the end of the
  // stream.
  close(pipe_ends[1]);
  if (spawned == 0) {
    char buffer[4096];
    ssize_t read_bytes = 0;
    // Drained before waiting: a child that fills the pipe blocks until someone reads, so waiting
    // first could hang.
    while ((read_bytes = read(pipe_ends[0], buffer, sizeof buffer)) > 0 ||
           (read_bytes < 0 && errno == EINTR)) {
      if (read_bytes > 0) output.append(buffer, static_cast<std::size_t>(read_bytes));
    }
  }
  close(pipe_ends[0]);
  return spawned == 0 ? wait_for(pid) : -1;
}

int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  return wait_for(pid);
}

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dovra-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // The error code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace dovra::release_service
