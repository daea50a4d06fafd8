// dovra-update-helper: the steps of installing an update that must not run inside the shell.
//
//   dovra-update-helper extract DESTINATION MAX_ENTRIES MAX_BYTES   (archive on standard input)
//   dovra-update-helper replace APP NEW BACKUP
//
// "extract" runs in a process of its own because unpacking changes process-wide state.
// "replace" is what pkexec runs when the application folder lies in a folder only an
// administrator may change; it performs the whole swap, with its rollback, in one
// authorised process, so the user is asked once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "src/updates/app_folder.hpp"
#include "src/updates/folder_swap.hpp"
#include "support/archive/safe_extract.hpp"
#include "support/fs/tree.hpp"

namespace {

using dovra::Result;

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

bool parse_count(std::string_view text, std::uint64_t& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

int extract(char** arguments) {
  dovra::archive::ExtractLimits limits;
  if (!parse_count(arguments[1], limits.max_entries) ||
      !parse_count(arguments[2], limits.max_bytes)) {
    return fail("dovra-update-helper: limits must be whole numbers");
  }
  auto unpacked = dovra::archive::extract_bundle(STDIN_FILENO, arguments[0], limits);
  return unpacked ? 0 : fail(unpacked.error().message);
}

bool is_folder(const std::filesystem::path& path, struct stat& status) {
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int replace(char** arguments) {
  const dovra::updates::SwapPlan plan{arguments[0], arguments[1], arguments[2]};
  for (const auto& path : {plan.app, plan.fresh, plan.backup}) {
    if (!path.is_absolute())
      return fail("dovra-update-helper: " + path.string() + " is not absolute");
  }
  // Run with an administrator's rights, it still replaces nothing but an application folder.
  if (!dovra::updates::regular_file_exists(plan.app / dovra::updates::kAppFolderMarker)) {
    return fail("dovra-update-helper: " + plan.app.string() + " is not an application folder");
  }
  struct stat app {
  }, fresh{}, backup{};
  if (!is_folder(plan.app, app) || !is_folder(plan.fresh, fresh) ||
      !is_folder(plan.backup, backup)) {
    return fail("dovra-update-helper: the folders to swap are missing");
  }
  // Files the user unpacked get the owner of the folder they replace, so an update run by
  // one user leaves no files in a shared installation that this user could later change.
  if (geteuid() == 0 && fresh.st_uid != app.st_uid) {
    auto owned = dovra::fs::change_tree_owner(plan.fresh, fresh.st_uid, app.st_uid, app.st_gid);
    if (!owned) return fail("dovra-update-helper: " + owned.error().message);
  }
  auto outcome = dovra::updates::replace_app_folder(plan, dovra::updates::system_swap_steps());
  if (!outcome.ok()) return fail("dovra-update-helper: " + outcome.message);
  (void)utimensat(AT_FDCWD, plan.app.c_str(), nullptr, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "extract" && argc == 5) return extract(argv + 2);
  if (mode == "replace" && argc == 5) return replace(argv + 2);
  return fail(
      "usage: dovra-update-helper extract DESTINATION MAX_ENTRIES MAX_BYTES < ARCHIVE\n"
      "       dovra-update-helper replace APP NEW BACKUP");
}
