/*
 * Puts LogFile through the ways its path or its disk can fail. Trouble comes from odd entries at
 * the log's path, from an injected write function and from a real, tiny tmpfs. The rule behind the
 * cases is that a line is either whole in the file or counted in a later record of lost lines, and
 * that logging neither blocks nor touches what is not its own. Standard error is captured because
 * the outage is reported there, while lost_count reads the number back from the file.
 */
#include "platform/services/log_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/services/log_line.hpp"

namespace dovra::platform {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string line_with(std::string_view message) {
  return format_log_line(std::chrono::system_clock::now(), LogLevel::info, "t", message);
}

// "[..][..][dovra::log][WARN] 3 log lines were lost (...)": the 3.
std::optional<int> lost_count(const std::string& line) {
  // Takes both the singular and the plural, and requires a reason in the parentheses.
  static const std::regex lost(
      R"(\[dovra::log\]\[WARN\] (\d+) log lines? (?:were|was) lost \(.+\))");
  std::smatch match;
  if (!std::regex_search(line, match, lost)) return std::nullopt;
  return std::stoi(match[1].str());
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("dovra-logfile-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path file() const { return dir_ / "Dovra.log"; }
  std::filesystem::path dir_;
};

TEST_F(LogFileTest, MakesMissingFoldersAndTheFileForTheUserAlone) {
  const auto nested = dir_ / "state" / "com.dovra.desktop" / "Dovra.log";
  LogFile log(nested, 40000);
  log.append(line_with("kept"));
  EXPECT_NE(read_file(nested).find("[t][INFO] kept\n"), std::string::npos);
  // dir_ itself is left out, because the fixture made it with the default permissions.
  for (const auto& path : {nested.parent_path().parent_path(), nested.parent_path(), nested}) {
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
    // The mask keeps the bits of group and others: 0700 and 0600 give zero, while 0755 would leave
    // 0055.
    EXPECT_EQ(status.st_mode & 0077, 0u) << path << " is open to others";
  }
}

// What may sit at the log's path instead of a regular file.
struct HostileEntry {
  const char* name;
  std::function<void(const std::filesystem::path& at, const std::filesystem::path& dir)> make;
};
void PrintTo(const HostileEntry& c, std::ostream* out) { *out << c.name; }

class HostileLogPath : public LogFileTest, public ::testing::WithParamInterface<HostileEntry> {};

// Before, a FIFO held the shell in open() for ever, and a symlink was followed and appended
// through. Now the file is skipped with one line on standard error, and logging goes on.
TEST_P(HostileLogPath, IsSkippedWithOneLineOnStandardErrorAndLeftAlone) {
  const auto target = dir_ / "precious";
  std::ofstream(target) << "untouched\n";
  GetParam().make(file(), dir_);
  struct stat before {};
  // lstat looks at the entry itself. stat would follow a symlink and fail on the dangling one.
  ASSERT_EQ(::lstat(file().c_str(), &before), 0);

  ::testing::internal::CaptureStderr();
  // Off the test's thread, so a blocking open fails the test instead of hanging it.
  auto done = std::async(std::launch::async, [&] {
    LogFile log(file(), 40000);
    for (int i = 0; i < 5; ++i)
      log.append(line_with("dovra://open?path=/evil " + std::to_string(i)));
  });
  // A future from std::async waits for its task when it is destroyed, so leaving the test with a
  // stuck open would still hang. It has to be released first.
  const bool finished = done.wait_for(10s) == std::future_status::ready;
  if (!finished) {
    // Let the stuck open go by giving the FIFO a reader.
    const int reader = ::open(file().c_str(), O_RDONLY | O_NONBLOCK);
    // The reader stays open until the task ends, since writing to a FIFO without a reader raises
    // SIGPIPE.
    done.wait();
    if (reader >= 0) ::close(reader);
  }
  // Taken before the assertion, which may leave the test, so standard error is restored either
  // way.
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(finished) << "opening the log blocked";

  EXPECT_EQ(lines_of(said).size(), 1u) << said;
  EXPECT_NE(said.find("skipped"), std::string::npos) << said;
  struct stat after {};
  ASSERT_EQ(::lstat(file().c_str(), &after), 0);
  // The same inode, type and permissions mean the entry was neither replaced nor changed.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(read_file(target), "untouched\n");
  // A dangling symlink that was followed on creation would have made this file.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileLogPath,
    ::testing::Values(
        HostileEntry{"fifo_without_reader",
                     [](const auto& at, const auto&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        HostileEntry{"symlink_to_a_file_of_the_user",
                     [](const auto& at, const auto& dir) {
                       std::filesystem::create_symlink(dir / "precious", at);
                     }},
        HostileEntry{"dangling_symlink",
                     [](const auto& at, const auto& dir) {
                       std::filesystem::create_symlink(dir / "missing", at);
                     }},
        HostileEntry{"folder",
                     [](const auto& at, const auto&) { std::filesystem::create_directory(at); }}),
    [](const auto& test) { return std::string(test.param.name); });

// A writer that fails as a full disk does while `full` is set, after writing part of the
// line it was given.
struct FullDisk {
  bool full = false;
  int failures = 0;
  // The returned function points back to this object, so the FullDisk must outlive the LogFile
  // that uses it.
  LogFile::WriteBytes writer() {
    return [this](int fd, const void* data, std::size_t size) -> ssize_t {
      if (!full) return ::write(fd, data, size);
      ++failures;
      // A short write counts as a success. If the caller goes on with the rest, 35 bytes go out as
      // 10, 10 and 10 before the last 5 fail, which leaves a broken line behind.
      if (size > 10) return ::write(fd, data, 10);
      errno = ENOSPC;
      return -1;
    };
  }
};

TEST_F(LogFileTest, AfterFailedWritesItCarriesOnAndSaysHowManyLinesWereLost) {
  FullDisk disk;
  ::testing::internal::CaptureStderr();
  LogFile log(file(), 40000, disk.writer());
  log.append(line_with("before"));
  disk.full = true;
  for (int i = 0; i < 3; ++i) log.append(line_with("lost " + std::to_string(i)));
  disk.full = false;
  log.append(line_with("after"));
  log.append(line_with("later"));
  const std::string said = ::testing::internal::GetCapturedStderr();

  ASSERT_GT(disk.failures, 0);
  const auto lines = lines_of(read_file(file()));
  // Four lines means that the pieces left by the failed writes are gone again. The record of the
  // loss stands where the lines are missing, before the first one that got through.
  ASSERT_EQ(lines.size(), 4u) << read_file(file());
  EXPECT_NE(lines[0].find("] before"), std::string::npos);
  EXPECT_EQ(lost_count(lines[1]), 3) << lines[1];
  EXPECT_NE(lines[1].find("No space left on device"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("] after"), std::string::npos);
  EXPECT_NE(lines[3].find("] later"), std::string::npos);
  EXPECT_EQ(lines_of(said).size(), 1u) << "one line for the whole outage: " << said;
}

TEST_F(LogFileTest, ALineLostWhileTheFileWasASymlinkIsCountedOnceItIsAFileAgain) {
  std::filesystem::create_symlink(dir_ / "elsewhere", file());
  ::testing::internal::CaptureStderr();
  LogFile log(file(), 40000);
  log.append(line_with("lost"));
  // The path is now free, so the next append has to create a regular file and write the loss
  // record ahead of its own line.
  std::filesystem::remove(file());
  log.append(line_with("arrives"));
  ::testing::internal::GetCapturedStderr();
  const auto lines = lines_of(read_file(file()));
  ASSERT_EQ(lines.size(), 2u) << read_file(file());
  EXPECT_EQ(lost_count(lines[0]), 1) << lines[0];
  EXPECT_NE(lines[1].find("] arrives"), std::string::npos);
}

// A tiny tmpfs of its own, mounted in a private mount namespace by a child process that waits
// until the test is done; the test reaches it through /proc/<child>/root. Needs root, or user
// namespaces.
class TinyTmpfs {
 public:
  // Two pipes join parent and child: ready brings back "ok" or the reason for a failure, and hold_
  // keeps the child, and with it the mount, alive. The constructor returns only after the verdict,
  // so root is set just when the tmpfs is usable.
  TinyTmpfs(const std::filesystem::path& mount_point, std::string_view size) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(hold_) != 0) {
      problem_ = "no pipe";
      return;
    }
    // Read before the fork, because the maps need the ids from outside the new user namespace.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(hold_[1]);
      const char* failed = enter_namespace(uid, gid);
      const std::string options = "size=" + std::string(size) + ",mode=0700";
      if (failed == nullptr &&
          ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        failed = "cannot mount a tmpfs";
      }
      const std::string answer = failed == nullptr ? "ok" : failed;
      (void)!::write(ready[1], answer.data(), answer.size());
      ::close(ready[1]);
      // Nothing is ever sent. The read returns when the parent closes its end or dies, and _exit
      // then skips the exit handlers inherited from the test program.
      char byte;
      (void)!::read(hold_[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold_[0]);
    char answer[128] = {};
    const ssize_t n = ::read(ready[0], answer, sizeof answer - 1);
    ::close(ready[0]);
    // Zero bytes means the child ended without a word. This can be seen only because the parent
    // closed its own write end above.
    if (n <= 0 || std::string(answer) != "ok") {
      problem_ = n > 0 ? std::string(answer) : "the child said nothing";
      return;
    }
    // Joined as text, because the path operator would drop the prefix when the right side is
    // absolute.
    root_ = "/proc/" + std::to_string(child_) + "/root" + mount_point.string();
  }
  // The pipe must be closed before the wait, or both processes would wait for each other. The
  // mount goes away with the child's namespace, so nothing has to be unmounted.
  ~TinyTmpfs() {
    if (hold_[1] >= 0) ::close(hold_[1]);
    if (child_ > 0) {
      int status = 0;
      while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  TinyTmpfs(const TinyTmpfs&) = delete;
  TinyTmpfs& operator=(const TinyTmpfs&) = delete;

  // Empty until it is mounted.
  const std::filesystem::path& root() const { return root_; }
  const std::string& problem() const { return problem_; }

 private:
  static bool write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
  }
  // Returns null on success, else a reason for the skip message. Root gets a mount namespace
  // directly; other users need a user namespace with it, which gives them the right to mount
  // inside.
  static const char* enter_namespace(uid_t uid, gid_t gid) {
    if (::unshare(CLONE_NEWNS) != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "no mount namespace allowed";
      // Without privileges the kernel accepts a gid_map only after setgroups is denied, so the
      // order counts. A map of "0 1000 1" makes the outer id 1000 root inside, for that one id.
      if (!write_text("/proc/self/setgroups", "deny") ||
          !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return "cannot map the user";
      }
    }
    // A shared mount would pass the tmpfs on to the namespace outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return "cannot make the mounts private";
    }
    return nullptr;
  }

  pid_t child_ = -1;
  int hold_[2] = {-1, -1};
  std::filesystem::path root_;
  std::string problem_;
};

// Fills a file on the tmpfs until the disk is full.
void fill(const std::filesystem::path& filler) {
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  // A partial write is still positive, so the loop goes on to the write that fails. No other call
  // may come between that write and the errno check.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  ::close(fd);
}

TEST_F(LogFileTest, OnAFullTmpfsLinesAreCountedAndTheyArriveAgainOnceSpaceIsFreed) {
  TinyTmpfs tmpfs(dir_, "64k");
  if (tmpfs.root().empty()) GTEST_SKIP() << "no tmpfs of our own: " << tmpfs.problem();
  const auto path = tmpfs.root() / "state" / "Dovra.log";
  const auto filler = tmpfs.root() / "filler";

  ::testing::internal::CaptureStderr();
  {
    LogFile log(path, 40000);
    log.append(line_with("before"));
    fill(filler);
    // Far more than the part of a page the log may still have.
    constexpr int kWhileFull = 100;
    // Each message has 85 characters, so the hundred need at least 8500 bytes, more than two pages
    // of 4096.
    for (int i = 0; i < kWhileFull; ++i) log.append(line_with("full " + std::string(80, 'x')));
    std::filesystem::remove(filler);
    log.append(line_with("after"));

    const auto lines = lines_of(read_file(path));
    const std::regex whole(
        R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[(t|dovra::log)\]\[(INFO|WARN)\] .+)");
    int written_while_full = 0;
    int counted_lost = 0;
    for (const auto& line : lines) {
      EXPECT_TRUE(std::regex_match(line, whole)) << "a broken line: " << line;
      if (line.find("] full ") != std::string::npos) ++written_while_full;
      // The loss may be spread over several records, so their counts are added.
      if (auto lost = lost_count(line)) counted_lost += *lost;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("] before"), std::string::npos);
    EXPECT_NE(lines.back().find("] after"), std::string::npos) << "the log did not come back";
    EXPECT_GT(counted_lost, 0) << "no record said lines were lost";
    // If 20 of the lines still fitted, for example, the records must add up to 80.
    EXPECT_EQ(written_while_full + counted_lost, kWhileFull) << "every line is kept or counted";
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_GE(lines_of(said).size(), 1u);
  EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
}

}  // namespace
}  // namespace dovra::platform
