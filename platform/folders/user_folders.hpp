#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dovra::platform {

// Reads one variable of the process environment; tests pass their own.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvironmentLookup process_environment();

// HOME when set and non-empty, else the user database's home folder.
std::optional<std::filesystem::path> home_folder(const EnvironmentLookup& env);

// The system's own folders (user_folders_<system>.cpp). On Linux the XDG base folders: the
// variable when it holds an absolute path, else the default under the home folder.
std::optional<std::filesystem::path> xdg_data_home(const EnvironmentLookup& env);
std::optional<std::filesystem::path> xdg_cache_home(const EnvironmentLookup& env);
std::optional<std::filesystem::path> xdg_state_home(const EnvironmentLookup& env);
std::optional<std::filesystem::path> xdg_config_home(const EnvironmentLookup& env);

// <state home>/<bundle id>/<product>.log
std::optional<std::filesystem::path> log_file_path(const EnvironmentLookup& env,
                                                   std::string_view bundle_identifier,
                                                   std::string_view product_name);

}  // namespace dovra::platform
