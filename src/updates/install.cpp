#include "src/updates/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "src/updates/app_folder.hpp"
#include "src/updates/helper_client.hpp"
#include "src/updates/recovery.hpp"
#include "support/fs/temp_folder.hpp"
#include "support/fs/tree.hpp"

namespace dovra::updates {
namespace {

// Removes the installation's temporary folders, unless the previous bundle still waits in
// the backup folder for a failed swap to be mended: that copy is never thrown away.
void remove_work_folders(const SwapPlan& plan) {
  (void)fs::remove_tree(plan.fresh);
  if (!fs::entry_exists(plan.app) && fs::entry_exists(plan.backup / kPreviousName)) return;
  (void)fs::remove_tree(plan.backup);
}

Result<void> check_same_file_system(const std::filesystem::path& temp_folder,
                                    const std::filesystem::path& app) {
  struct stat temp {
  }, parent{};
  if (stat(temp_folder.c_str(), &temp) != 0) {
    return make_error("cannot use the temporary folder " + temp_folder.string() + ": " +
                      std::strerror(errno));
  }
  if (stat(app.parent_path().c_str(), &parent) != 0) {
    return make_error("Failed to determine updater package extract path.");
  }
  // The swap is a rename; copying a live application folder across is not an option.
  if (temp.st_dev != parent.st_dev) {
    return make_error("cannot install the update: the temporary folder " + temp_folder.string() +
                      " is on another file system than " + app.string() +
                      "; set TMPDIR to a folder on the same file system");
  }
  return {};
}

// The new bundle must hold the program the shell restarts into, and stay an application
// folder for the next update.
Result<void> check_new_bundle(const SwapPlan& plan, const std::filesystem::path& executable) {
  const auto program = executable.lexically_normal().lexically_relative(plan.app);
  struct stat status {};
  if (stat((plan.fresh / program).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return make_error("the update archive has no " + program.string() +
                      "; the app is left as it is");
  }
  const auto marker = plan.fresh / kAppFolderMarker;
  if (!fs::entry_exists(marker)) {
    int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
      return make_error("cannot mark " + plan.fresh.string() + ": " + std::strerror(errno));
    close(fd);
  }
  // The unpacked root was created private; it takes over the old folder's permissions.
  if (stat(plan.app.c_str(), &status) == 0) (void)chmod(plan.fresh.c_str(), status.st_mode & 0777);
  return {};
}

Result<SwapPlan> prepare(const std::filesystem::path& app, const std::filesystem::path& temp) {
  auto backup = fs::make_private_folder(temp, kBackupPrefix);
  if (!backup) return backup.error();
  auto fresh = fs::make_private_folder(temp, kExtractPrefix);
  if (!fresh) {
    (void)fs::remove_tree(*backup);
    return fresh.error();
  }
  SwapPlan plan{app, *fresh, *backup};
  auto journal = write_journal(plan);
  if (!journal) {
    remove_work_folders(plan);
    return journal.error();
  }
  return plan;
}

}  // namespace

Result<void> install_update(std::span<const std::uint8_t> archive,
                            const InstallSettings& settings) {
  auto app = application_folder(settings.executable);
  if (!app) return app.error();
  auto same = check_same_file_system(settings.temp_folder, *app);
  if (!same) return same;
  auto planned = prepare(*app, settings.temp_folder);
  if (!planned) return planned.error();
  const SwapPlan plan = *planned;
  const auto helper = settings.helper.empty()
                          ? settings.executable.parent_path() / kUpdateHelperName
                          : settings.helper;

  auto unpacked = unpack_in_helper(helper, archive, plan.fresh, settings.limits);
  if (unpacked) unpacked = check_new_bundle(plan, settings.executable);
  if (!unpacked) {
    remove_work_folders(plan);
    return unpacked;
  }

  auto swapped = replace_app_folder(plan, settings.steps);
  if (!swapped.ok()) {
    if (swapped.error != EACCES && swapped.error != EPERM) {
      remove_work_folders(plan);
      return make_error(swapped.message);
    }
    if (settings.debug) settings.debug("app installation needs admin privileges");
    auto privileged = replace_with_privileges(helper, plan);
    if (!privileged) {
      remove_work_folders(plan);
      return privileged;
    }
  }
  // Desktops notice the changed folder by its time.
  (void)utimensat(AT_FDCWD, plan.app.c_str(), nullptr, 0);
  remove_work_folders(plan);
  return {};
}

}  // namespace dovra::updates
