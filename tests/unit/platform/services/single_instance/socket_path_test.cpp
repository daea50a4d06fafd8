/*
 * Checks which folders may hold the socket. choose_socket_place gets a lookup for environment
 * variables, an identifier and a user id, and returns the usable socket paths, the runtime
 * folder's first, together with reasons for what it passed over. The fixture sets up a private
 * runtime folder and names a state folder that does not exist yet. The tests then spoil modes,
 * owners, file types or lengths and look at both lists.
 */
#include "platform/services/single_instance/socket_path.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace dovra::platform::single_instance {
namespace {

constexpr uid_t kOtherUser = 65534;

EnvironmentLookup environment(std::map<std::string, std::string> variables) {
  // The lookup owns its variables. A name that is not in the map counts as not set, while an empty
  // value is passed on as an empty string.
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  // Drops the file type and keeps the permission bits, with sticky and set-id among them, so the
  // result compares directly with 0700.
  return status.st_mode & 07777;
}

class SocketPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dovra-place-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    runtime_ = root_ / "runtime";
    // The mode of a new folder depends on the umask, so the chmod that follows sets exactly 0700.
    std::filesystem::create_directory(runtime_);
    ::chmod(runtime_.c_str(), 0700);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Passes the runtime value on as it is, so that empty and relative values can be tried too. The
  // state folder is always the one under root_.
  SocketPlace choose(const std::string& runtime) const {
    return choose_socket_place(
        environment({{"XDG_RUNTIME_DIR", runtime}, {"XDG_STATE_HOME", (root_ / "state").string()}}),
        "com.dovra.desktop", ::geteuid());
  }
  std::filesystem::path fallback() const {
    return root_ / "state/com.dovra.desktop/com.dovra.desktop_si.sock";
  }

  std::filesystem::path root_;
  std::filesystem::path runtime_;
};

TEST_F(SocketPlaceTest, TheRuntimeFolderWhenItIsPrivateAndWritable) {
  const auto place = choose(runtime_.string());
  // The fallback too: a shell that started while the runtime folder was unusable is there.
  EXPECT_EQ(place.sockets, (std::vector{runtime_ / "com.dovra.desktop_si.sock", fallback()}));
  EXPECT_TRUE(place.passed_over.empty());
  EXPECT_EQ(lock_path(runtime_ / "a_si.sock"), runtime_ / "a_si.sock.lock");
}

// Every unusable runtime folder sends the socket to the private state folder, never to /tmp.
TEST_F(SocketPlaceTest, AnUnusableRuntimeFolderFallsBackToThePrivateStateFolder) {
  std::filesystem::create_directory(root_ / "open");
  ::chmod((root_ / "open").c_str(), 0755);
  // The expected reason names the mode, so this case also holds for root, who could write to the
  // folder in spite of it.
  std::filesystem::create_directory(root_ / "read-only");
  ::chmod((root_ / "read-only").c_str(), 0500);
  std::filesystem::create_directory_symlink(runtime_, root_ / "link");
  { std::ofstream(root_ / "file") << "x"; }
  const struct {
    std::string runtime;
    std::string reason;
  } cases[] = {
      {"", "not set"},
      {"run/user/1000", "not an absolute path"},
      {(root_ / "missing").string(), "No such file"},
      {(root_ / "file").string(), "not a folder"},
      {(root_ / "link").string(), "symlink"},
      {(root_ / "open").string(), "mode 0755"},
      {(root_ / "read-only").string(), "mode 0500"},
  };
  for (const auto& c : cases) {
    const auto place = choose(c.runtime);
    EXPECT_EQ(place.sockets, std::vector{fallback()}) << c.runtime;
    // Exactly one reason: the runtime folder was passed over and the state folder was accepted.
    ASSERT_EQ(place.passed_over.size(), 1u) << c.runtime;
    EXPECT_NE(place.passed_over[0].find(c.reason), std::string::npos) << place.passed_over[0];
  }
  // Neither folder existed before, so these are the modes the chooser gave them when it made them.
  EXPECT_EQ(mode_of(root_ / "state/com.dovra.desktop"), 0700u);
  EXPECT_EQ(mode_of(root_ / "state"), 0700u);
}

TEST_F(SocketPlaceTest, AStateFolderOthersCanWriteToOrThatIsTooLongIsNoPlace) {
  // Its own folder writable by others.
  std::filesystem::create_directories(root_ / "state/com.dovra.desktop");
  ::chmod((root_ / "state/com.dovra.desktop").c_str(), 0777);
  // The unset runtime folder adds its reason first, so the state folder's reason is the last one.
  // The checks below rely on that order.
  auto place = choose("");
  EXPECT_TRUE(place.sockets.empty());
  EXPECT_NE(place.passed_over.back().find("can be written by other users"), std::string::npos);

  // A folder above it that others could rename it out of.
  std::filesystem::remove_all(root_ / "state");
  std::filesystem::create_directory(root_ / "shared");
  ::chmod((root_ / "shared").c_str(), 0777);
  place = choose_socket_place(environment({{"XDG_STATE_HOME", (root_ / "shared/state").string()}}),
                              "com.dovra.desktop", ::geteuid());
  EXPECT_TRUE(place.sockets.empty());
  EXPECT_NE(place.passed_over.back().find("can be changed by other users"), std::string::npos);

  // A sticky shared folder (as /tmp) above is fine: nobody else can rename what is ours.
  ::chmod((root_ / "shared").c_str(), 01777);
  place = choose_socket_place(environment({{"XDG_STATE_HOME", (root_ / "shared/state").string()}}),
                              "com.dovra.desktop", ::geteuid());
  EXPECT_EQ(place.sockets,
            std::vector{root_ / "shared/state/com.dovra.desktop/com.dovra.desktop_si.sock"});

  // One name of 120 letters is already more than the 108 bytes a socket address on Linux can hold,
  // so the length alone rules this place out.
  const auto deep = root_ / std::string(120, 'd');
  place = choose_socket_place(environment({{"XDG_STATE_HOME", deep.string()}}), "com.dovra.desktop",
                              ::geteuid());
  EXPECT_TRUE(place.sockets.empty());
  EXPECT_NE(place.passed_over.back().find("too long"), std::string::npos);
}

TEST_F(SocketPlaceTest, FoldersOfAnotherUserAreNeverUsed) {
  if (::chown(runtime_.c_str(), kOtherUser, kOtherUser) != 0) {
    GTEST_SKIP() << "needs root to give a folder to another user";
  }
  // Their runtime folder: the fallback. Their state folder too: no place at all.
  EXPECT_EQ(choose(runtime_.string()).sockets, std::vector{fallback()});
  // The call above made this folder under the current user. It has to be made again before it can
  // stand for another user's.
  std::filesystem::remove_all(root_ / "state");
  std::filesystem::create_directory(root_ / "state");
  ASSERT_EQ(::chown((root_ / "state").c_str(), kOtherUser, kOtherUser), 0);
  const auto place = choose(runtime_.string());
  EXPECT_TRUE(place.sockets.empty());
  // One reason per folder, the runtime folder's before the state folder's.
  ASSERT_EQ(place.passed_over.size(), 2u);
  EXPECT_NE(place.passed_over[0].find("belongs to another user"), std::string::npos);
  EXPECT_NE(place.passed_over[1].find("belongs to another user"), std::string::npos);
}

}  // namespace
}  // namespace dovra::platform::single_instance
