/*
 * Picks the temporary folder and creates fresh private folders, either by path or inside an
 * already open folder.
 */
#include "support/fs/temp_folder.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dovra::fs {

// A relative TMPDIR would change meaning with the working folder, so it is ignored.
std::filesystem::path user_temp_folder(const std::optional<std::string>& tmpdir) {
  if (tmpdir && !tmpdir->empty() && tmpdir->front() == '/') return *tmpdir;
  return "/tmp";
}

Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix) {
  // mkdtemp needs the six X's at the very end and overwrites them, hence the writable,
  // null-terminated copy.
  auto pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp picks the random part, creates the folder with mode 0700 and never reuses a name.
  if (!mkdtemp(buffer.data())) {
    return make_error("cannot create a folder in " + parent.string() + ": " + std::strerror(errno));
  }
  return std::filesystem::path(buffer.data());
}

Result<std::string> make_private_folder_at(int parent_fd, std::string_view prefix) {
  constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Only a name that is already taken leads to another try; other errors would just repeat.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      return make_error(std::string("cannot pick a folder name: ") + std::strerror(errno));
    }
    std::string name(prefix);
    // Byte 200 gives 200 % 62 = 14, the letter 'o'.
    for (unsigned char byte : random) name += kLetters[byte % kLetters.size()];
    // mkdirat fails on an existing entry, even a symbolic link, so a folder made by someone else
    // is never adopted.
    if (mkdirat(parent_fd, name.c_str(), 0700) == 0) return name;
    if (errno != EEXIST) {
      return make_error("cannot create a folder beside the app: " +
                        std::string(std::strerror(errno)));
    }
  }
  return make_error("cannot create a folder beside the app: every name was taken");
}

}  // namespace dovra::fs
