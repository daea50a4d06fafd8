#include "platform/settings_file/settings_file.hpp"

#include <system_error>

#include "support/fs/atomic_file.hpp"

namespace dovra::platform::settings {

Result<std::optional<std::string>> read_settings_text(const std::filesystem::path& file,
                                                      std::size_t max_bytes) {
  std::error_code error;
  // A dangling link counts as present: it is not a file of ours to ignore quietly.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
    return std::optional<std::string>();
  }
  auto text = fs::read_file_capped(file, max_bytes);
  if (!text) return text.error();
  return std::optional<std::string>(std::move(*text));
}

}  // namespace dovra::platform::settings
