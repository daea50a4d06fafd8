/*
 * Checks that a folder opens by an absolute path free of symbolic links, and that the handle can
 * then serve as the parent for making and removing private folders by name. The fixture builds
 * real/app and a link to real, so one folder is reachable by both an accepted and a refused path.
 */
#include "support/fs/open_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/fs/temp_folder.hpp"
#include "support/fs/tree.hpp"

namespace dovra::fs {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class OpenFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = make_private_folder("/tmp", "dovra-open-folder-test-");
    ASSERT_TRUE(made.ok());
    root = *made;
    std::filesystem::create_directories(root / "real" / "app");
    std::filesystem::create_directory_symlink(root / "real", root / "link");
  }
  void TearDown() override { (void)remove_tree(root); }

  std::filesystem::path root;
};

TEST_F(OpenFolderTest, OpensTheFolderThePathSpellsAndNoLinkOnTheWay) {
  auto opened = open_folder_without_links(root / "real" / "app");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  struct stat by_handle {
  }, by_path{};
  fstat(opened->get(), &by_handle);
  stat((root / "real" / "app").c_str(), &by_path);
  EXPECT_EQ(by_handle.st_ino, by_path.st_ino);

  // In order: a link midway, a link as the last part, a ".." step, and a relative path. The first
  // three lead to existing folders, so it is their spelling that gets them refused.
  for (const auto& refused : {root / "link" / "app", root / "link", root / "real" / ".." / "real",
                              std::filesystem::path("relative/app")}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(open_folder_without_links(refused).ok());
  }
  EXPECT_THAT(open_folder_without_links(root / "link" / "app").error().message,
              HasSubstr("symbolic link"));
}

TEST_F(OpenFolderTest, PrivateFoldersBesideAnOpenFolderAreNewAndPrivate) {
  auto parent = open_folder_without_links(root / "real");
  ASSERT_TRUE(parent.ok());
  auto first = make_private_folder_at(parent->get(), ".prefix-");
  auto second = make_private_folder_at(parent->get(), ".prefix-");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_THAT(*first, StartsWith(".prefix-"));
  EXPECT_NE(*first, *second);
  struct stat status {};
  ASSERT_EQ(lstat((root / "real" / *first).c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_TRUE(remove_tree_at(parent->get(), *first).ok());
  EXPECT_FALSE(entry_exists(root / "real" / *first));
  // From the open folder, "../real" leads back to that same existing folder, yet it is refused: a
  // name may not climb out of the parent.
  EXPECT_FALSE(remove_tree_at(parent->get(), "../real").ok());
}

}  // namespace
}  // namespace dovra::fs
