#include "src/updates/folder_swap.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "support/fs/tree.hpp"

namespace dovra::updates {
namespace {

int exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int rename_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A plain rename: file systems without the exchange often lack the other rename flags too.
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

SwapOutcome failure(int error, const std::filesystem::path& from, const std::filesystem::path& to,
                    const std::string& more = {}) {
  return {error, "cannot move " + from.string() + " to " + to.string() + ": " +
                     std::strerror(error) + more};
}

bool exchange_unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

SwapSteps system_swap_steps() { return {exchange_folders, rename_folder}; }

SwapOutcome replace_app_folder(const SwapPlan& plan, const SwapSteps& steps) {
  int error = steps.exchange(plan.fresh, plan.app);
  if (error == 0) {
    // The previous bundle now lies where the new one was unpacked.
    (void)fs::remove_tree(plan.fresh);
    return {};
  }
  if (!exchange_unsupported(error)) return failure(error, plan.fresh, plan.app);

  const auto previous = plan.backup / kPreviousName;
  if (int moved = steps.rename(plan.app, previous); moved != 0) {
    return failure(moved, plan.app, previous);
  }
  if (int placed = steps.rename(plan.fresh, plan.app); placed != 0) {
    if (int restored = steps.rename(previous, plan.app); restored != 0) {
      // The journal in the backup folder lets the next start put it back.
      return failure(placed, plan.fresh, plan.app,
                     "; the previous app could not be moved back and lies in " + previous.string() +
                         " (" + std::strerror(restored) + ")");
    }
    return failure(placed, plan.fresh, plan.app);
  }
  (void)fs::remove_tree(previous);
  return {};
}

}  // namespace dovra::updates
