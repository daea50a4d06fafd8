#include "platform/folders/user_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace dovra::platform {

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::filesystem::path> home_folder(const EnvironmentLookup& env) {
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

namespace {

std::optional<std::filesystem::path> xdg_folder(const EnvironmentLookup& env,
                                                std::string_view variable,
                                                std::string_view fallback_under_home) {
  if (auto value = env(variable); value && std::filesystem::path(*value).is_absolute()) {
    return std::filesystem::path(*value);
  }
  auto home = home_folder(env);
  if (!home) return std::nullopt;
  return *home / fallback_under_home;
}

}  // namespace

std::optional<std::filesystem::path> xdg_data_home(const EnvironmentLookup& env) {
  return xdg_folder(env, "XDG_DATA_HOME", ".local/share");
}
std::optional<std::filesystem::path> xdg_cache_home(const EnvironmentLookup& env) {
  return xdg_folder(env, "XDG_CACHE_HOME", ".cache");
}
std::optional<std::filesystem::path> xdg_state_home(const EnvironmentLookup& env) {
  return xdg_folder(env, "XDG_STATE_HOME", ".local/state");
}
std::optional<std::filesystem::path> xdg_config_home(const EnvironmentLookup& env) {
  return xdg_folder(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> log_file_path(const EnvironmentLookup& env,
                                                   std::string_view bundle_identifier,
                                                   std::string_view product_name) {
  auto state = xdg_state_home(env);
  if (!state) return std::nullopt;
  std::filesystem::path name{std::string(product_name)};
  name.replace_extension(".log");
  return *state / bundle_identifier / name;
}

}  // namespace dovra::platform
