/*
 * Exercises removing a folder tree and changing its owner on a small tree holding a link to a
 * folder outside and a link to nothing. Both operations must act on links themselves and leave
 * what they point to alone, so a file outside the tree serves as the witness.
 */
#include "support/fs/tree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/fs/temp_folder.hpp"

namespace dovra::fs {
namespace {

class TreeTest : public ::testing::Test {
 protected:
  // The "link" entry leads to "outside" and "dangling" leads nowhere, so a walk that followed
  // links would either touch "keep" or stumble on the missing target.
  void SetUp() override {
    auto made = make_private_folder("/tmp", "dovra-tree-test-");
    ASSERT_TRUE(made.ok());
    root = *made;
    std::filesystem::create_directories(root / "tree" / "sub" / "deeper");
    std::filesystem::create_directories(root / "outside");
    std::ofstream(root / "outside" / "keep") << "keep";
    std::ofstream(root / "tree" / "sub" / "file") << "x";
    std::filesystem::create_directory_symlink(root / "outside", root / "tree" / "sub" / "link");
    std::filesystem::create_symlink("/nonexistent", root / "tree" / "dangling");
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::filesystem::path root;
};

TEST_F(TreeTest, RemovesEverythingButNeverFollowsALink) {
  ASSERT_TRUE(remove_tree(root / "tree").ok());
  EXPECT_FALSE(entry_exists(root / "tree"));
  EXPECT_TRUE(std::filesystem::exists(root / "outside" / "keep"));
  EXPECT_TRUE(remove_tree(root / "tree").ok()) << "a missing tree is already removed";
  // A link in place of the tree goes, not what it points to.
  std::filesystem::create_directory_symlink(root / "outside", root / "swapped");
  ASSERT_TRUE(remove_tree(root / "swapped").ok());
  EXPECT_TRUE(std::filesystem::exists(root / "outside" / "keep"));
}

TEST_F(TreeTest, ChangesTheOwnerOnlyOfTheGivenUsersEntries) {
  // Root is needed both to give entries away and to take them back.
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  const uid_t user = 65534;
  // "sub/deeper" and "sub/link" keep root as owner, so the tree mixes entries of the user with
  // others.
  for (const auto& path : {root / "tree", root / "tree" / "sub", root / "tree" / "sub" / "file",
                           root / "tree" / "dangling"}) {
    ASSERT_EQ(lchown(path.c_str(), user, user), 0);
  }
  // The outside file belongs to the same user, so a walk through "sub/link" would change it and be
  // caught by the last check.
  ASSERT_EQ(lchown((root / "outside" / "keep").c_str(), user, user), 0);
  ASSERT_TRUE(change_tree_owner(root / "tree", user, 0, 0).ok());
  struct stat status {};
  for (const auto& path :
       {root / "tree", root / "tree" / "sub" / "file", root / "tree" / "dangling"}) {
    // lstat reads the link itself; stat would fail on "dangling".
    lstat(path.c_str(), &status);
    EXPECT_EQ(status.st_uid, 0u) << path;
  }
  lstat((root / "outside" / "keep").c_str(), &status);
  EXPECT_EQ(status.st_uid, user) << "reached through a link";
}

}  // namespace
}  // namespace dovra::fs
