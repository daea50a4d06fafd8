/*
 * Exercises atomic writes and capped reads against a real folder under /tmp, made new for each
 * test and removed afterwards. Writes are checked by reading the target back and counting what
 * lies beside it, and a crash is played out in a child process through the callback that runs
 * before the rename. Reads are checked for the size limit and the kinds of file they refuse.
 */
#include "support/fs/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/fs/temp_folder.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::fs {
namespace {

using harness::read_file;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = make_private_folder("/tmp", "dovra-atomic-file-test-");
    ASSERT_TRUE(made.ok());
    root_ = *made;
    // The app folder does not exist yet, so the first write in a test has to create it.
    file_ = root_ / "app" / "settings.json";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
  std::filesystem::path file_;
};

TEST_F(AtomicFile, WriteCreatesTheFolderReplacesTheFileAndLeavesNoTemporary) {
  ASSERT_TRUE(write_file_atomically(file_, "old").ok());
  ASSERT_TRUE(write_file_atomically(file_, "new").ok());
  EXPECT_EQ(read_file(file_), "new");
  // A count of one shows that neither write left a temporary beside settings.json.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file_.parent_path()),
                          std::filesystem::directory_iterator()),
            1);

  // A file where the folder should be.
  EXPECT_FALSE(write_file_atomically(root_ / "app" / "settings.json" / "x", "new").ok());
}

TEST_F(AtomicFile, ACrashBeforeTheRenameLeavesTheOldFile) {
  ASSERT_TRUE(write_file_atomically(file_, "old").ok());
  // The statement runs in a child process, where _exit ends it inside the callback without
  // cleanup, as a crash would. Exit code 7 means the files looked right, 1 that they did not, and
  // 2 that the write returned without stopping in the callback.
  EXPECT_EXIT(
      {
        (void)write_file_atomically(file_, "new", [&](const std::filesystem::path& temporary) {
          // The new bytes are complete on disk under another name; the target is untouched.
          const bool as_expected = temporary.parent_path() == file_.parent_path() &&
                                   temporary.filename() != file_.filename() &&
                                   read_file(temporary) == "new" && read_file(file_) == "old";
          ::_exit(as_expected ? 7 : 1);
        });
        ::_exit(2);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(read_file(file_), "old");

  // The next write still works beside the stray temporary.
  ASSERT_TRUE(write_file_atomically(file_, "new").ok());
  EXPECT_EQ(read_file(file_), "new");
}

TEST_F(AtomicFile, ReadingTakesOnlyARegularFileWithinTheCap) {
  ASSERT_TRUE(write_file_atomically(file_, "12345").ok());
  // The limit is inclusive: five bytes fit a cap of 5, while a cap of 4 fails instead of returning
  // shortened text.
  auto read = read_file_capped(file_, 5);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(*read, "12345");
  EXPECT_FALSE(read_file_capped(file_, 4).ok());

  // A link to a regular file is followed.
  std::filesystem::create_symlink(file_, root_ / "link");
  auto linked = read_file_capped(root_ / "link", 5);
  ASSERT_TRUE(linked.ok()) << linked.error().message;
  EXPECT_EQ(*linked, "12345");
}

TEST_F(AtomicFile, ReadingRefusesWhatIsNotARegularFileWithoutBlocking) {
  std::filesystem::create_directories(root_ / "folder");
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  // A device is refused before it is opened: opening some acts on the device.
  std::filesystem::create_symlink("/dev/zero", root_ / "device");
  std::filesystem::create_symlink(root_ / "fifo", root_ / "link-to-fifo");
  std::filesystem::create_symlink(root_ / "nowhere", root_ / "dangling");
  for (const char* name : {"folder", "fifo", "device", "link-to-fifo", "dangling", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(read_file_capped(root_ / name, 1024).ok());
  }
}

}  // namespace
}  // namespace dovra::fs
