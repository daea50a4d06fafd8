#include "src/updates/helper/helper_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "src/updates/helper/folder_swap.hpp"
#include "src/updates/install/app_folder.hpp"
#include "src/updates/install/recovery.hpp"
#include "src/updates/install/verification.hpp"
#include "support/fs/open_folder.hpp"
#include "support/fs/temp_folder.hpp"
#include "support/fs/tree.hpp"
#include "support/process/own_program.hpp"
#include "support/semver/semver.hpp"

namespace dovra::updates {
namespace {

Error system_error(const std::string& what) {
  return make_error(what + ": " + std::strerror(errno));
}

// The whole archive in the helper's own memory: whatever happens to the file or pipe it came
// from afterwards, what was verified is what gets unpacked.
Result<std::vector<std::uint8_t>> read_archive(int fd) {
  std::vector<std::uint8_t> bytes;
  // One allocation when the size is known (the shell hands over an in-memory file); the size
  // is only a hint, the limit below still holds.
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
      static_cast<std::uint64_t>(status.st_size) <= kMaxArchiveBytes) {
    bytes.reserve(static_cast<std::size_t>(status.st_size));
  }
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error("cannot read the update archive");
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxArchiveBytes) {
      return make_error("the update archive is larger than " +
                        std::to_string(kMaxArchiveBytes >> 20) + " MiB");
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

Result<void> check_newer(std::string_view offered, std::string_view own) {
  auto release = semver::parse_release(offered);
  if (!release) return make_error("the update's version " + std::string(offered) + " is not valid");
  auto installed = semver::parse_release(own);
  if (!installed) return make_error("the update helper's own version is not valid");
  if (semver::compare_release(*release, *installed) <= 0) {
    return make_error("refusing to install Dovra " + std::string(offered) +
                      ": it is not newer than the installed " + std::string(own));
  }
  return {};
}

bool regular_file_at(int folder_fd, const std::string& name) {
  struct stat status {};
  return fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode);
}

bool same_entry(int parent_fd, const std::string& name, const struct stat& expected) {
  struct stat status {};
  return fstatat(parent_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         status.st_dev == expected.st_dev && status.st_ino == expected.st_ino;
}

// The folder of the running helper, opened without following links, and checked to still
// hold this very program: its own place, never one a caller names.
struct AppFolder {
  std::filesystem::path path;
  std::string name;
  fs::UniqueFd parent;
  fs::UniqueFd folder;
  struct stat status {};
};

Result<AppFolder> open_own_app_folder(const std::string& program) {
  const auto found = process::own_program_path();
  const auto running = found ? process::own_program_status() : make_error("");
  if (!found || !found->is_absolute() || !running) {
    return make_error("Failed to determine updater package extract path.");
  }
  const std::filesystem::path& self = *found;
  AppFolder app;
  app.path = self.parent_path();
  app.name = app.path.filename().string();
  if (app.name.empty() || app.path == app.path.root_path()) {
    return make_error("Failed to determine updater package extract path.");
  }
  auto parent = fs::open_folder_without_links(app.path.parent_path());
  if (!parent) return parent.error();
  app.parent = std::move(*parent);
  app.folder = fs::UniqueFd(
      openat(app.parent.get(), app.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!app.folder || fstat(app.folder.get(), &app.status) != 0) {
    return system_error("cannot open " + app.path.string());
  }
  if (!same_entry(app.folder.get(), self.filename().string(), *running)) {
    return make_error("the update helper no longer lies in " + app.path.string() +
                      "; nothing is installed");
  }
  if (!regular_file_at(app.folder.get(), std::string(kAppFolderMarker))) {
    return make_error("not installing the update: " + app.path.string() +
                      " is not an application folder (it has no " + std::string(kAppFolderMarker) +
                      " file)");
  }
  if (!regular_file_at(app.folder.get(), program)) {
    return make_error("not installing the update: " + app.path.string() + " holds no program " +
                      program);
  }
  return app;
}

// A staging folder that is removed again unless the installation got past the exchange.
class Staging {
 public:
  Staging(int parent_fd, std::string name) : parent_fd_(parent_fd), name_(std::move(name)) {}
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() { (void)fs::remove_tree_at(parent_fd_, name_); }
  const std::string& name() const { return name_; }

 private:
  int parent_fd_;
  std::string name_;
};

Result<void> check_bundle(int staged_fd, const std::string& program) {
  for (const std::string& needed :
       {program, shell_library_name(program), std::string(kUpdateHelperName),
        std::string(kAppFolderMarker)}) {
    if (!regular_file_at(staged_fd, needed)) {
      return make_error("unsafe update archive: the bundle has no " + needed +
                        "; the app is left as it is");
    }
  }
  return {};
}

// Run as root, everything unpacked (root's own) takes the app folder's owner, and the staged
// folder its permissions; nothing else is touched.
Result<void> take_over_app_folder(int staged_fd, const struct stat& app) {
  if (fchmod(staged_fd, app.st_mode & 0777) != 0) return system_error("cannot set up the update");
  if (geteuid() != 0 || (app.st_uid == 0 && app.st_gid == getegid())) return {};
  return fs::change_tree_owner_at(staged_fd, "the staged update", 0, app.st_uid, app.st_gid);
}

}  // namespace

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

Result<void> install_from_helper(const HelperRequest& request, const HelperBuild& build,
                                 int archive_fd, const archive::ExtractLimits& limits,
                                 const PausePoint& pause) {
  if (build.pubkey.empty()) {
    return make_error("this update helper was built without an update key, so it installs nothing");
  }
  if (!is_plain_name(request.program)) {
    return make_error("the program name " + request.program + " is not a name in the app folder");
  }
  if (auto newer = check_newer(request.version, build.version); !newer) return newer;
  auto archive = read_archive(archive_fd);
  if (!archive) return archive.error();
  if (auto verified = verify_archive(build.pubkey, request.signature, *archive, request.version,
                                     /*require_signed_version=*/true);
      !verified) {
    return verified;
  }
  pause("verified");

  auto app = open_own_app_folder(request.program);
  if (!app) return app.error();
  if (!try_lock_installations(app->parent.get())) {
    return make_error("another update of " + app->path.string() + " is running");
  }
  (void)remove_leftover_staging(app->parent.get());

  auto name = fs::make_private_folder_at(app->parent.get(), kStagingPrefix);
  if (!name) return name.error();
  Staging staging(app->parent.get(), *name);
  fs::UniqueFd staged(
      openat(app->parent.get(), name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat staged_status {};
  if (!staged || fstat(staged.get(), &staged_status) != 0) {
    return system_error("cannot open the staging folder");
  }
  // Still the folder just made, not one put in its place.
  if (staged_status.st_uid != geteuid() || (staged_status.st_mode & 0777) != 0700) {
    return make_error("the staging folder beside " + app->path.string() + " was replaced");
  }
  pause("staged");

  if (auto unpacked = archive::extract_bundle(*archive, staged.get(), limits); !unpacked) {
    return unpacked;
  }
  if (auto complete = check_bundle(staged.get(), request.program); !complete) return complete;
  if (auto owned = take_over_app_folder(staged.get(), app->status); !owned) return owned;
  pause("unpacked");

  // The names must still hold the two folders opened above: a folder moved in their place
  // in the meantime is never swapped.
  if (!same_entry(app->parent.get(), app->name, app->status) ||
      !same_entry(app->parent.get(), staging.name(), staged_status)) {
    return make_error("the folders beside " + app->path.string() +
                      " changed during the installation; nothing is installed");
  }
  if (auto swapped = exchange_folders(app->parent.get(), staging.name(), app->name); !swapped) {
    return swapped;
  }
  // Desktops notice the changed folder by its time.
  (void)futimens(staged.get(), nullptr);
  pause("exchanged");
  // The staging name now holds the previous bundle, which the Staging guard removes.
  return {};
}

}  // namespace dovra::updates
