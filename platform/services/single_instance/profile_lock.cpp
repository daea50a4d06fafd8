/*
 * Takes an exclusive flock on one file in the data folder, retrying until a deadline, and returns
 * either the locked descriptor or a marker for a lock held elsewhere. Whoever owns the returned
 * descriptor owns the lock.
 */
#include "platform/services/single_instance/profile_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace dovra::platform::single_instance {

Result<ProfileLock> lock_profile(const std::filesystem::path& data_folder,
                                 std::chrono::milliseconds patience) {
  std::error_code error;
  // The error is not looked at here: if the folder is still missing, the open below fails and
  // reports it.
  std::filesystem::create_directories(data_folder, error);
  const auto path = data_folder / "profile.lock";
  fs::UniqueFd lock(
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!lock) return make_error("cannot open " + path.string() + ": " + std::strerror(errno));
  struct stat status {};
  if (::fstat(lock.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return make_error(path.string() + " is not a regular file");
  }
  using Clock = std::chrono::steady_clock;
  // The deadline is tested only after a failed try, so a patience of 0 still makes one attempt.
  const auto give_up = Clock::now() + patience;
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return make_error("cannot lock " + path.string() + ": " + std::strerror(errno));
    }
    if (Clock::now() >= give_up) return ProfileLock(HeldElsewhere{});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ProfileLock(std::move(lock));
}

}  // namespace dovra::platform::single_instance
