/*
 * Builds the tray's menu and title from a product name and a badge, and turns a chosen id back
 * into its action; nothing is stored, since the ids are constants.
 */
#include "platform/presence/tray_menu.hpp"

namespace dovra::platform::presence {

std::vector<TrayMenuItem> tray_menu(std::string_view product, const Badge& badge) {
  std::vector<TrayMenuItem> items;
  items.push_back({.id = kShowItemId,
                   .label = "Show " + std::string(product),
                   .action = TrayAction::show_main_window});
  // Ids do not follow position: without a count the menu holds 1, 3 and 4, so Quit is still 4.
  if (badge.shows_something()) {
    items.push_back({.id = kCountItemId, .label = count_description(badge), .enabled = false});
  }
  items.push_back({.id = kSeparatorItemId, .separator = true});
  items.push_back({.id = kQuitItemId, .label = "Quit", .action = TrayAction::quit});
  return items;
}

// Must agree with the actions set in tray_menu; the count and separator ids fall through to none.
TrayAction tray_action(int id) {
  switch (id) {
    case kShowItemId:
      return TrayAction::show_main_window;
    case kQuitItemId:
      return TrayAction::quit;
    default:
      return TrayAction::none;
  }
}

std::string count_description(const Badge& badge) {
  switch (badge.kind) {
    case Badge::Kind::none:
      return {};
    case Badge::Kind::flag:
      return "New activity";
    case Badge::Kind::count:
      return badge_text(badge) + " unread";
  }
  return {};
}

std::string tray_title(std::string_view product, const Badge& badge) {
  // A flag has no number to put in brackets, so it leaves the bare product name.
  if (badge.kind != Badge::Kind::count) return std::string(product);
  return std::string(product) + " (" + badge_text(badge) + ")";
}

}  // namespace dovra::platform::presence
