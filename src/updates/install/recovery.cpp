/*
 * Finds and removes staging folders that interrupted installations left beside the application
 * folder. The start-up clean-up opens the parent, takes its lock without waiting, and only then
 * lists and removes.
 */
#include "src/updates/install/recovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fs/open_folder.hpp"
#include "support/fs/tree.hpp"

namespace dovra::updates {
namespace {

std::vector<std::string> staging_names(int parent_fd) {
  std::vector<std::string> names;
  // A separate open gives the listing its own read position, and closing it leaves the caller's
  // descriptor and its lock alone.
  int fd = openat(parent_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    // fdopendir takes over the descriptor only on success, so it is closed here by hand.
    close(fd);
    return names;
  }
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.starts_with(kStagingPrefix) && name.size() > kStagingPrefix.size()) {
      names.emplace_back(name);
    }
  }
  closedir(dir);
  return names;
}

}  // namespace

bool try_lock_installations(int parent_fd) { return flock(parent_fd, LOCK_EX | LOCK_NB) == 0; }

std::vector<std::string> remove_leftover_staging(int parent_fd) {
  std::vector<std::string> report;
  for (const auto& name : staging_names(parent_fd)) {
    struct stat status {};
    // A link with a matching name is judged as a link, not by its target, and is skipped.
    if (fstatat(parent_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(status.st_mode) || status.st_uid != geteuid()) {
      continue;
    }
    auto removed = fs::remove_tree_at(parent_fd, name);
    report.push_back(removed ? "removed " + name + ", left by an interrupted update"
                             : removed.error().message);
  }
  return report;
}

std::vector<std::string> clean_up_interrupted_installs(const std::filesystem::path& app) {
  auto parent = fs::open_folder_without_links(app.parent_path());
  // The lock lasts as long as parent, which is released only after the removal below has finished.
  if (!parent || !try_lock_installations(parent->get())) return {};
  return remove_leftover_staging(parent->get());
}

}  // namespace dovra::updates
