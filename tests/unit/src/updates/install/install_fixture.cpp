/*
 * Builds a throwaway installed application under /tmp, the signed updates to put over it and the
 * means to run its helper directly. SetUp lays out an old bundle and points the settings at its
 * program; a test then makes an archive, signs exactly those bytes and hands both on. A snapshot
 * reduces a tree to a map of text lines, so comparing two maps shows whether an installation
 * touched it. TearDown removes the whole root, whatever state the test left it in.
 */
#include "tests/unit/src/updates/install/install_fixture.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "src/updates/install/app_folder.hpp"
#include "support/fs/temp_folder.hpp"
#include "support/fs/tree.hpp"
#include "support/fs/unique_fd.hpp"
#include "support/process/run_program.hpp"

namespace dovra::updates::testing {

// The root itself gets no entry, only what lies below it. For a regular file the size and inode
// number stand for the content, so a file swapped for an identical copy still shows as a change.
TreeSnapshot snapshot(const std::filesystem::path& root) {
  TreeSnapshot tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat status {};
    // Unlike stat, this describes a link itself, so dangling links and links out of the tree are
    // recorded and not followed.
    lstat(entry.path().c_str(), &status);
    std::ostringstream line;
    // Octal applies to the permission bits only: 0755 appears as 755, and the switch back to
    // decimal keeps the time readable.
    line << status.st_uid << ":" << status.st_gid << " " << std::oct << (status.st_mode & 07777)
         << std::dec << " " << status.st_mtim.tv_sec;
    if (S_ISLNK(status.st_mode)) {
      line << " link " << std::filesystem::read_symlink(entry.path()).string();
    } else if (S_ISDIR(status.st_mode)) {
      line << " folder";
    } else {
      line << " file " << read_text(entry.path()).size() << " " << status.st_ino;
    }
    tree[entry.path().lexically_relative(root).string()] = line.str();
  }
  return tree;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  // The unnamed stream closes at the end of this statement, so the text is on file before the mode
  // changes, even to a read-only one.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), mode);
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

const release_service::MinisignKey& test_key() {
  // The key files are read on the first call only, and the reference stays valid for later
  // callers.
  static const release_service::MinisignKey key(
      std::filesystem::path(DOVRA_TEST_UPDATE_KEYS) / "key.pub",
      std::filesystem::path(DOVRA_TEST_UPDATE_KEYS) / "key.sec");
  return key;
}

std::string signature_for(const Bytes& archive, const std::string& version,
                          const release_service::MinisignKey& key) {
  const std::string_view data(reinterpret_cast<const char*>(archive.data()), archive.size());
  // The version is part of the signed text, so a signature made for 1.0.1 does not fit an offer of
  // another version.
  return key.sign_for_offer(data, "timestamp:1600000000\tversion:" + version);
}

void InstallFixture::SetUp() {
  auto made = fs::make_private_folder("/tmp", "dovra-install-test-");
  ASSERT_TRUE(made.ok());
  root = *made;
  chmod(root.c_str(), 0755);
  apps = root / "apps";
  app = apps / "My App \"$HOME\" 'x' `id`";
  std::filesystem::create_directories(app / "lib");
  // The umask may have narrowed the new folders; tests compare exact modes, so these are set
  // outright.
  chmod(apps.c_str(), 0755);
  chmod(app.c_str(), 0755);
  write_text(app / kAppFolderMarker, "");
  write_text(app / "dovra", "old program", 0755);
  write_text(app / "lib" / "data.txt", "old data");
  std::filesystem::copy_file(DOVRA_TEST_UPDATE_HELPER, app / kUpdateHelperName);
  chmod((app / kUpdateHelperName).c_str(), 0755);
  settings.executable = app / "dovra";
}

void InstallFixture::TearDown() {
  // A test may have made this folder read-only, which would stop an ordinary user from removing
  // the app inside it.
  chmod(apps.c_str(), 0755);
  (void)fs::remove_tree(root);
}

Bytes InstallFixture::good_archive() const {
  return make_archive({
      folder("Other.app/"),
      file("Other.app/dovra", "new program", 0755),
      file("Other.app/libdovra-gui.so", "new shell", 0644),
      file("Other.app/.dovra-app", ""),
      file("Other.app/dovra-update-helper", "new helper", 0755),
      folder("Other.app/lib/", 0750),
      file("Other.app/lib/data.txt", "new data", 0640),
      symlink("Other.app/lib/current", "data.txt"),
      symlink("Other.app/lib/program", "../dovra"),
      hardlink("Other.app/lib/program-copy", "Other.app/dovra"),
  });
}

InstallRequest InstallFixture::signed_request(const Bytes& archive,
                                              const std::string& version) const {
  return {.version = version, .signature = signature_for(archive, version)};
}

HelperExit InstallFixture::run_helper(const std::vector<std::string>& arguments,
                                      const Bytes& archive) const {
  return run_helper(app / kUpdateHelperName, arguments, archive);
}

HelperExit InstallFixture::run_helper(const std::filesystem::path& helper,
                                      const std::vector<std::string>& arguments,
                                      const Bytes& archive) const {
  fs::UniqueFd input(memfd_create("archive", MFD_CLOEXEC));
  // An empty archive skips the write and gives the helper an empty input. A short write returns
  // the default status, -1.
  if (!archive.empty() &&
      write(input.get(), archive.data(), archive.size()) != static_cast<ssize_t>(archive.size())) {
    return {};
  }
  // The write left the offset at the end; without rewinding, the helper would read nothing.
  lseek(input.get(), 0, SEEK_SET);
  std::vector<std::string> argv{helper.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto outcome = process::run_program(argv, {.input_fd = input.get()});
  // -2 marks a helper that could not be run, apart from its exit codes and the -1 for a signal.
  if (!outcome) return {.status = -2, .error = outcome.error().message};
  // Without a newline find gives npos, and substr then keeps the whole text.
  auto line = outcome->error_output.substr(0, outcome->error_output.find('\n'));
  return {.status = outcome->exit_code, .error = line};
}

}  // namespace dovra::updates::testing
