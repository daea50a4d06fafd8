// Another user at the shell's socket: a socket file of theirs is neither handed to nor removed,
// their runtime folder is not used, and they cannot take the place the socket falls back to.
// Needs a real second user id, so these tests run outside a user namespace (which maps only
// this user), as root, in a network namespace of their own.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "tests/e2e/harness/shell_test.hpp"

namespace dovra::e2e {
namespace {

constexpr uid_t kOtherUser = 65534;

using ForeignSocketTest = ShellTest;

TEST_F(ForeignSocketTest, ASocketOfAnotherUserIsLeftAloneAndTheShellRunsBesideIt) {
  const auto path = home().runtime() / "com.dovra.desktop_si.sock";
  {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(socket);
  }
  if (::chown(path.c_str(), kOtherUser, kOtherUser) != 0) {
    GTEST_SKIP() << "cannot give a file to user " << kOtherUser << " here (" << std::strerror(errno)
                 << "); needs root outside a user namespace";
  }
  struct stat before {};
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);

  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_window_count(1).has_value()) << "the shell did not start beside the file";
  const auto lines = shell_output();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("running without single-instance protection") != std::string::npos &&
           line.find("belongs to another user") != std::string::npos;
  }));
  stop_shell();

  struct stat after {};
  ASSERT_EQ(::lstat(path.c_str(), &after), 0) << "the other user's socket was removed";
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, kOtherUser);
}

// Runs `attempt` in a child process as the other user: its exit status (0: it succeeded).
int as_other_user(const std::function<bool()>& attempt) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
    ::_exit(attempt() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

bool bind_socket_at(const std::filesystem::path& path) {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(socket);
  return bound;
}

TEST_F(ForeignSocketTest, ARuntimeFolderOfAnotherUserIsPassedOverForThePrivateOne) {
  const auto theirs = home().root() / "their-runtime";
  std::filesystem::create_directory(theirs);
  std::filesystem::permissions(theirs, std::filesystem::perms::owner_all);
  if (::chown(theirs.c_str(), kOtherUser, kOtherUser) != 0) {
    GTEST_SKIP() << "cannot give a folder to user " << kOtherUser << " here; needs root";
  }
  environment().set("XDG_RUNTIME_DIR", theirs.string());
  expect_one_shell_that_gets_every_link();
  EXPECT_TRUE(
      std::filesystem::is_socket(home().state() / "com.dovra.desktop/com.dovra.desktop_si.sock"));
  EXPECT_FALSE(std::filesystem::exists(theirs / "com.dovra.desktop_si.sock"));
}

// Without a runtime folder, another user tries to take the socket's place first: the fixed
// name in /tmp that was once used, and the private folder itself. Neither holds the shell up.
TEST_F(ForeignSocketTest, AnotherUserCannotSquatTheFallbackSocket) {
  environment().unset("XDG_RUNTIME_DIR");
  // Folders as in a usual home: others may look in, not write.
  for (const auto& folder :
       {home().root(), home().home(), home().home() / ".local", home().state()}) {
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
  }
  const auto state = home().state() / "com.dovra.desktop";
  const auto socket = state / "com.dovra.desktop_si.sock";
  const int squatted =
      as_other_user([&] { return ::mkdir(state.c_str(), 0777) == 0 || bind_socket_at(socket); });
  if (squatted == 2) GTEST_SKIP() << "cannot become user " << kOtherUser << " here; needs root";
  EXPECT_EQ(squatted, 1) << "the other user could create the socket's folder";

  const std::filesystem::path old_name = "/tmp/com_dovra_desktop_si.sock";
  bool squatted_old = false;
  if (!std::filesystem::exists(old_name)) {
    squatted_old = as_other_user([&] { return bind_socket_at(old_name); }) == 0;
  }
  expect_one_shell_that_gets_every_link();
  struct stat status {};
  ASSERT_EQ(::lstat(socket.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_uid, ::geteuid());
  ASSERT_EQ(::lstat(state.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(status.st_uid, ::geteuid());
  if (squatted_old) std::filesystem::remove(old_name);
}

}  // namespace
}  // namespace dovra::e2e
