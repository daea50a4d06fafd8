#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovra::platform {

// The page commands each service offers, in one table: a service reports its own row when it
// is registered, and the built-in configuration names its permissions from the same rows.
// Offering a command does not grant it: the access tables decide that.
struct ServicePageCommands {
  std::string_view service;
  std::span<const std::string_view> commands;
};

namespace page_commands_detail {
inline constexpr std::array<std::string_view, 4> kDeepLink = {"get_current", "is_registered",
                                                              "register", "unregister"};
inline constexpr std::array<std::string_view, 3> kDialog = {"message", "open", "save"};
inline constexpr std::array<std::string_view, 1> kLog = {"log"};
inline constexpr std::array<std::string_view, 3> kOpener = {"open_url", "reveal_item_in_dir",
                                                            "open_path"};
inline constexpr std::array<std::string_view, 4> kUpdater = {"check", "download", "install",
                                                             "download_and_install"};
inline constexpr std::array<std::string_view, 3> kWindowState = {"filename", "restore_state",
                                                                 "save_window_state"};
}  // namespace page_commands_detail

inline constexpr std::array<ServicePageCommands, 7> kServicePageCommands = {{
    {"deep-link", page_commands_detail::kDeepLink},
    {"dialog", page_commands_detail::kDialog},
    {"log", page_commands_detail::kLog},
    {"opener", page_commands_detail::kOpener},
    {"single-instance", {}},
    {"updater", page_commands_detail::kUpdater},
    {"window-state", page_commands_detail::kWindowState},
}};

// The commands the named service offers pages; none for a service the table does not list.
inline std::vector<std::string> page_commands_of(std::string_view service) {
  for (const auto& row : kServicePageCommands) {
    if (row.service == service) return {row.commands.begin(), row.commands.end()};
  }
  return {};
}

}  // namespace dovra::platform
