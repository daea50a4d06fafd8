#include "platform/downloads/download_destination.hpp"

#include <system_error>

namespace dovra::platform {

std::filesystem::path downloads_folder(const EnvironmentLookup& env) {
  if (auto home = home_folder(env)) return *home / "Downloads";
  std::error_code error;
  auto current = std::filesystem::current_path(error);
  if (!error) return current;
  return {};
}

std::string safe_file_name(std::string_view suggested) {
  if (auto slash = suggested.find_last_of('/'); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  name.reserve(suggested.size());
  for (char c : suggested) {
    if (c != '\0') name += c;
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::filesystem::path unique_destination(
    const std::filesystem::path& folder, std::string_view name,
    const std::function<bool(const std::filesystem::path&)>& exists) {
  std::filesystem::path candidate = folder / name;
  const auto dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
  for (unsigned long n = 1; exists(candidate); ++n) {
    std::string numbered(stem);
    numbered += " (" + std::to_string(n) + ")";
    numbered += extension;
    candidate = folder / numbered;
  }
  return candidate;
}

std::filesystem::path default_download_destination(std::string_view suggested_name) {
  // A dangling link counts as taken too, so nothing is ever written through it.
  // An unreadable folder ends the search too: the write then fails and is reported.
  auto exists = [](const std::filesystem::path& path) {
    std::error_code error;
    const auto type = std::filesystem::symlink_status(path, error).type();
    return type != std::filesystem::file_type::not_found &&
           type != std::filesystem::file_type::none;
  };
  const auto folder = downloads_folder(process_environment());
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  return unique_destination(folder, safe_file_name(suggested_name), exists);
}

}  // namespace dovra::platform
