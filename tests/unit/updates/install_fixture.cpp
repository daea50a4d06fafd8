/*
 * Lays out a throwaway installation under /tmp and turns folder trees into comparable text. SetUp
 * creates the marked application folder and the temporary folder, then points the settings at
 * both; a test passes those settings to install_update and compares snapshots from before and
 * after. TearDown deletes the root that SetUp chose.
 */
#include "tests/unit/updates/install_fixture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "src/updates/app_folder.hpp"
#include "support/fs/temp_folder.hpp"
#include "support/fs/tree.hpp"

namespace dovra::updates::testing {

TreeSnapshot snapshot(const std::filesystem::path& root) {
  TreeSnapshot tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat status {};
    // lstat describes a link itself, so a dangling link still gets an entry with its own mode and
    // time.
    lstat(entry.path().c_str(), &status);
    std::ostringstream line;
    line << std::oct << (status.st_mode & 07777) << std::dec << " " << status.st_mtim.tv_sec;
    if (S_ISLNK(status.st_mode)) {
      line << " link " << std::filesystem::read_symlink(entry.path()).string();
    } else if (S_ISDIR(status.st_mode)) {
      line << " folder";
    } else {
      line << " file " << read_text(entry.path());
    }
    tree[entry.path().lexically_relative(root).string()] = line.str();
  }
  return tree;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  // The umask can narrow the mode at creation; chmod then sets exactly the one asked for.
  chmod(path.c_str(), mode);
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

void InstallFixture::SetUp() {
  auto made = fs::make_private_folder("/tmp", "dovra-install-test-");
  ASSERT_TRUE(made.ok());
  root = *made;
  apps = root / "apps";
  app = apps / "My App \"$HOME\" 'x' `id`";
  temp = root / "tmp";
  std::filesystem::create_directories(app / "lib");
  std::filesystem::create_directories(temp);
  chmod(app.c_str(), 0755);
  write_text(app / kAppFolderMarker, "");
  write_text(app / "dovra", "old program", 0755);
  write_text(app / "lib" / "data.txt", "old data");
  settings.executable = app / "dovra";
  settings.temp_folder = temp;
  settings.helper = DOVRA_UPDATE_HELPER;
}

void InstallFixture::TearDown() {
  // A test may have left apps read-only, and a user other than root could not delete its entries
  // then.
  chmod(apps.c_str(), 0755);
  (void)fs::remove_tree(root);
}

// The hard link names its target by its path in the archive, the symbolic links relative to their
// own folder.
Bytes InstallFixture::good_archive() const {
  return make_archive({
      folder("Other.app/"),
      file("Other.app/dovra", "new program", 0755),
      file("Other.app/.dovra-app", ""),
      folder("Other.app/lib/", 0750),
      file("Other.app/lib/data.txt", "new data", 0640),
      symlink("Other.app/lib/current", "data.txt"),
      symlink("Other.app/lib/program", "../dovra"),
      hardlink("Other.app/lib/program-copy", "Other.app/dovra"),
  });
}

}  // namespace dovra::updates::testing
