/*
 * Finds the running program through the kernel's /proc/self/exe link: read_symlink() returns the
 * path the link shows, while stat() follows the link to the file itself. System errors come back
 * prefixed with the link's name.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "support/process/own_program.hpp"

namespace dovra::process {

namespace {

constexpr const char* kSelf = "/proc/self/exe";

}  // namespace

Result<std::filesystem::path> own_program_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink(kSelf, error);
  if (error) return make_error(std::string(kSelf) + ": " + error.message());
  return path;
}

Result<struct stat> own_program_status() {
  struct stat status {};
  if (stat(kSelf, &status) != 0)
    return make_error(std::string(kSelf) + ": " + std::strerror(errno));
  return status;
}

}  // namespace dovra::process
