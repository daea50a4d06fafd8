/*
 * Exchanges two names in one open parent folder with a single renameat2 call, and turns a failure
 * into either a refusal, where the exchange is not supported, or a general error.
 */
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "src/updates/helper/folder_swap.hpp"

namespace dovra::updates {

Result<void> exchange_folders(int parent_fd, const std::string& staged, const std::string& app) {
  if (renameat2(parent_fd, staged.c_str(), parent_fd, app.c_str(), RENAME_EXCHANGE) == 0) {
    return {};
  }
  // Saved first, because building the messages below may change errno.
  const int error = errno;
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    return make_error("cannot install the update: the file system holding " + app +
                      " cannot exchange two folders in one step, and replacing the app in two "
                      "steps could leave no app to start; the app is left as it is");
  }
  return make_error("cannot put the update in place of " + app + ": " + std::strerror(error));
}

}  // namespace dovra::updates
