#include <system_error>

#include "platform/downloads/download_destination.hpp"

namespace dovra::platform {
namespace {

// A folder named with or without a trailing separator is the same folder.
std::filesystem::path without_trailing_separator(const std::filesystem::path& path) {
  auto normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
    return normal.parent_path();
  }
  return normal;
}

}  // namespace

std::filesystem::path downloads_folder(const EnvironmentLookup& env,
                                       const std::optional<std::filesystem::path>& desktop_folder) {
  const auto home = home_folder(env);
  // The desktop answers with the home folder itself when no download folder is set.
  if (desktop_folder && desktop_folder->is_absolute() &&
      (!home || without_trailing_separator(*desktop_folder) != without_trailing_separator(*home))) {
    return *desktop_folder;
  }
  if (home) return *home / "Downloads";
  std::error_code error;
  auto current = std::filesystem::current_path(error);
  if (!error) return current;
  return {};
}

}  // namespace dovra::platform
