#include <system_error>

#include "platform/downloads/download_destination.hpp"

namespace dovra::platform {

std::filesystem::path downloads_folder(const EnvironmentLookup& env) {
  if (auto home = home_folder(env)) return *home / "Downloads";
  std::error_code error;
  auto current = std::filesystem::current_path(error);
  if (!error) return current;
  return {};
}

}  // namespace dovra::platform
