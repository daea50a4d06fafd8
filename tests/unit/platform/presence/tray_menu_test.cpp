/*
 * Checks the tray menu and the title that are computed from an application name and a Badge.
 * labels flattens a menu to strings, with separators as dashes, so one comparison covers both the
 * rows and their order. The id checks tie the menu to tray_action, which must give back the action
 * of the row an id came from.
 */
#include "platform/presence/tray_menu.hpp"

#include <gtest/gtest.h>

namespace dovra::platform::presence {
namespace {

std::vector<std::string> labels(const std::vector<TrayMenuItem>& items) {
  std::vector<std::string> all;
  for (const auto& item : items) all.push_back(item.separator ? "---" : item.label);
  return all;
}

TEST(TrayMenu, ShowsTheCountBetweenShowAndQuitOnlyWhileThereIsOne) {
  EXPECT_EQ(labels(tray_menu("Dovra", Badge{})),
            (std::vector<std::string>{"Show Dovra", "---", "Quit"}));
  const auto counted = tray_menu("Dovra", Badge{.kind = Badge::Kind::count, .count = 7});
  EXPECT_EQ(labels(counted), (std::vector<std::string>{"Show Dovra", "7 unread", "---", "Quit"}));
  // The count is information, not a command.
  EXPECT_FALSE(counted[1].enabled);
  EXPECT_EQ(counted[1].action, TrayAction::none);
  EXPECT_EQ(labels(tray_menu("Dovra", Badge{.kind = Badge::Kind::flag})),
            (std::vector<std::string>{"Show Dovra", "New activity", "---", "Quit"}));
  EXPECT_EQ(labels(tray_menu("Dovra", *badge_from_request("set", 20000)))[1], "9999+ unread");
}

TEST(TrayMenu, ItemIdsStayAndMapToTheirActions) {
  // Runs without and with the badge row, because an id derived from the position would shift when
  // that row appears.
  for (const auto& badge : {Badge{}, Badge{.kind = Badge::Kind::count, .count = 3}}) {
    for (const auto& item : tray_menu("Dovra", badge)) {
      EXPECT_EQ(tray_action(item.id), item.action) << item.label;
    }
  }
  EXPECT_EQ(tray_action(kShowItemId), TrayAction::show_main_window);
  EXPECT_EQ(tray_action(kQuitItemId), TrayAction::quit);
  // Zero, a negative id and 99 give none instead of falling through to a command such as quit.
  EXPECT_EQ(tray_action(0), TrayAction::none);
  EXPECT_EQ(tray_action(-1), TrayAction::none);
  EXPECT_EQ(tray_action(99), TrayAction::none);
}

TEST(TrayMenu, TitleCarriesTheCount) {
  EXPECT_EQ(tray_title("Dovra", Badge{}), "Dovra");
  EXPECT_EQ(tray_title("Dovra", Badge{.kind = Badge::Kind::flag}), "Dovra");
  EXPECT_EQ(tray_title("Dovra", Badge{.kind = Badge::Kind::count, .count = 7}), "Dovra (7)");
}

}  // namespace
}  // namespace dovra::platform::presence
