// A socket file of another user at the shell's socket path is neither handed to nor removed:
// the shell runs on its own beside it. Needs a real second user id, so this test runs outside
// a user namespace (which maps only this user), as root, in a network namespace of its own.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

}  // namespace
}  // namespace dovra::e2e
