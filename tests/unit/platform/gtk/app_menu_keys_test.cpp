/*
 * Feeds key values with their modifier bits to menu_command_for_key and expects either a menu
 * command or nothing, which leaves the key to the page or another handler.
 */
#include <gtest/gtest.h>

#include "platform/gtk/app_menu.hpp"

namespace dovra::platform::gtk {
namespace {

TEST(AppMenuKeys, KeysAsTheyArriveFromTheKeyboard) {
  constexpr auto kCtrl = GDK_CONTROL_MASK;
  constexpr auto kShift = GDK_SHIFT_MASK;
  struct Case {
    const char* name;
    guint keyval;
    guint state;
    std::optional<MenuCommand> command;
  };
  // Control and Shift decide the match, but Num Lock's bit does not: F11 with it still toggles
  // full screen, while Ctrl+F11 gives nothing. A question mark arrives with Shift already set, so
  // Ctrl with Shift must match and Shift alone must not.
  const Case cases[] = {
      {"F10", GDK_KEY_F10, 0, MenuCommand::open_menu},
      {"F11", GDK_KEY_F11, 0, MenuCommand::toggle_fullscreen},
      {"F1", GDK_KEY_F1, 0, MenuCommand::shortcuts},
      {"Ctrl+? (shifted)", GDK_KEY_question, kCtrl | kShift, MenuCommand::shortcuts},
      {"Ctrl+/ is the same key", GDK_KEY_slash, kCtrl, MenuCommand::shortcuts},
      {"Ctrl+comma", GDK_KEY_comma, kCtrl, MenuCommand::permissions},
      {"F11 with Num Lock", GDK_KEY_F11, GDK_MOD2_MASK, MenuCommand::toggle_fullscreen},
      {"Shift+F10 is the context menu's", GDK_KEY_F10, kShift, std::nullopt},
      {"Ctrl+F11 is someone else's", GDK_KEY_F11, kCtrl, std::nullopt},
      {"a question mark goes to the page", GDK_KEY_question, kShift, std::nullopt},
      {"a comma goes to the page", GDK_KEY_comma, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(menu_command_for_key(c.keyval, static_cast<GdkModifierType>(c.state)), c.command);
  }
}

}  // namespace
}  // namespace dovra::platform::gtk
