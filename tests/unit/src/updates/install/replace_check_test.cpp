#include "src/updates/install/replace_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "src/updates/install/app_folder.hpp"
#include "support/fs/temp_folder.hpp"
#include "support/fs/tree.hpp"

namespace dovra::updates {
namespace {

using ::testing::HasSubstr;
namespace stdfs = std::filesystem;

void write_file(const stdfs::path& path, mode_t mode) {
  std::ofstream(path) << "#!/bin/sh\n";
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// An installed application folder under a parent of its own, and two PATH folders: one
// holding an executable pkexec, one empty.
class ReplaceCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = fs::make_private_folder("/tmp", "dovra-replace-check-");
    ASSERT_TRUE(made.ok());
    root = *made;
    parent = root / "apps";
    app = parent / "dovra";
    stdfs::create_directories(app);
    stdfs::create_directories(root / "with-pkexec");
    stdfs::create_directories(root / "empty");
    write_file(app / kAppFolderMarker, 0644);
    write_file(app / "dovra", 0755);
    write_file(root / "with-pkexec" / "pkexec", 0755);
  }
  void TearDown() override {
    chmod(parent.c_str(), 0755);
    (void)fs::remove_tree(root);
  }

  stdfs::path root, parent, app;
};

TEST_F(ReplaceCheck, NeedsTheMarkerAndAFolderThisUserCanReplaceOrPkexec) {
  const bool root_user = geteuid() == 0;
  struct Case {
    const char* name;
    bool marker;
    // Not replaceable by this user: the parent is read-only, or, for root whom permissions
    // do not stop, the folder belongs to another user.
    bool locked;
    const char* path_folder;  // below the test root
    const char* error;        // empty when the check passes
  };
  const Case cases[] = {
      {"marker missing", false, false, "with-pkexec", "is not an application folder"},
      {"not replaceable by this user, no pkexec", true, true, "empty",
       "and pkexec (to ask an administrator) is not on PATH"},
      {"not replaceable by this user, pkexec there", true, true, "with-pkexec", ""},
      {"replaceable by this user, no pkexec", true, false, "empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.marker)
      write_file(app / kAppFolderMarker, 0644);
    else
      stdfs::remove(app / kAppFolderMarker);
    if (root_user) {
      ASSERT_EQ(chown(app.c_str(), c.locked ? 65534 : 0, c.locked ? 65534 : 0), 0);
    } else {
      ASSERT_EQ(chmod(parent.c_str(), c.locked ? 0555 : 0755), 0);
    }
    const std::string path = "relative:" + (root / c.path_folder).string() + ":/nonexistent";
    auto checked = check_replaceable(app / "dovra", path);
    if (*c.error) {
      ASSERT_FALSE(checked.ok());
      EXPECT_THAT(checked.error().message, HasSubstr(c.error));
    } else {
      EXPECT_TRUE(checked.ok()) << checked.error().message;
    }
  }
}

TEST_F(ReplaceCheck, PkexecCountsOnlyAsAnExecutableFileInAnAbsolutePathFolder) {
  write_file(root / "empty" / "pkexec", 0644);
  stdfs::create_directories(root / "dir" / "pkexec");
  const std::string with = (root / "with-pkexec").string();
  EXPECT_TRUE(program_on_path("pkexec", "/nonexistent::" + with));
  EXPECT_FALSE(program_on_path("pkexec", ""));
  EXPECT_FALSE(program_on_path("pkexec", (root / "empty").string()));  // not executable
  EXPECT_FALSE(program_on_path("pkexec", (root / "dir").string()));    // a folder
  // Relative entries depend on where the shell runs: never trusted.
  ASSERT_EQ(chdir(root.c_str()), 0);
  EXPECT_FALSE(program_on_path("pkexec", "with-pkexec"));
  ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
}  // namespace dovra::updates
