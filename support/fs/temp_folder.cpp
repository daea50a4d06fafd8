#include "support/fs/temp_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dovra::fs {

std::filesystem::path user_temp_folder(const std::optional<std::string>& tmpdir) {
  if (tmpdir && !tmpdir->empty() && tmpdir->front() == '/') return *tmpdir;
  return "/tmp";
}

Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix) {
  auto pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp picks the random part, creates the folder with mode 0700 and never reuses a name.
  if (!mkdtemp(buffer.data())) {
    return make_error("cannot create a folder in " + parent.string() + ": " + std::strerror(errno));
  }
  return std::filesystem::path(buffer.data());
}

}  // namespace dovra::fs
