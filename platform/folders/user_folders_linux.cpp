/*
 * Works out the XDG base folders and the log file's path without creating a folder or looking at
 * the disk. The public folder functions differ just in the variable and default they hand to
 * xdg_folder, and log_file_path builds on the state folder.
 */
#include <string>

#include "platform/folders/user_folders.hpp"

namespace dovra::platform {

namespace {

std::optional<std::filesystem::path> xdg_folder(const EnvironmentLookup& env,
                                                std::string_view variable,
                                                std::string_view fallback_under_home) {
  // A relative value counts as unset: with HOME=/home/u, XDG_CACHE_HOME=cache still gives
  // /home/u/.cache.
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
  // Without a state folder there is no log path at all, so callers must handle nullopt.
  if (!state) return std::nullopt;
  std::filesystem::path name{std::string(product_name)};
  name.replace_extension(".log");
  return *state / bundle_identifier / name;
}

}  // namespace dovra::platform
