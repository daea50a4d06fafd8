#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/presence/app_badge.hpp"

namespace dovra::platform::presence {

// What choosing a tray menu item (or clicking the tray icon) does.
enum class TrayAction { none, show_main_window, quit };

// One item of the tray's menu, with an id that stays the same while the shell runs.
struct TrayMenuItem {
  int id = 0;
  std::string label;  // empty for a separator
  bool enabled = true;
  bool separator = false;
  TrayAction action = TrayAction::none;
  bool operator==(const TrayMenuItem&) const = default;
};

inline constexpr int kShowItemId = 1;
inline constexpr int kCountItemId = 2;
inline constexpr int kSeparatorItemId = 3;
inline constexpr int kQuitItemId = 4;

// "Show Dovra"; the count, which cannot be chosen, while there is one; then "Quit".
std::vector<TrayMenuItem> tray_menu(std::string_view product, const Badge& badge);

// The action of the item with that id; none for an id the menu never had.
TrayAction tray_action(int id);

// The count as the menu and the tooltip say it: "7 unread", "New activity"; empty for none.
std::string count_description(const Badge& badge);

// The tray item's title: the product, and the count in brackets while there is one.
std::string tray_title(std::string_view product, const Badge& badge);

}  // namespace dovra::platform::presence
