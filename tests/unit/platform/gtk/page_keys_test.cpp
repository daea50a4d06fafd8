/*
 * Checks the mapping from key presses and mouse buttons to page commands as a plain function,
 * without a window or a main loop. Each key case pairs a key value with the modifier state that
 * comes with it, and an empty command means the press is left to others. The table covers near
 * misses as well as matches, such as Ctrl+Left beside Alt+Left.
 */
#include "platform/gtk/page_keys.hpp"

#include <gtest/gtest.h>

namespace dovra::platform::gtk {
namespace {

TEST(PageKeys, KeysAsTheyArriveFromTheKeyboard) {
  constexpr auto kCtrl = GDK_CONTROL_MASK;
  constexpr auto kShift = GDK_SHIFT_MASK;
  constexpr auto kAlt = GDK_MOD1_MASK;
  struct Case {
    const char* name;
    guint keyval;
    // Kept as a plain integer because combining masks with | gives an integer in C++; the cast
    // back to GdkModifierType happens at the call.
    guint state;
    std::optional<PageCommand> command;
  };
  const Case cases[] = {
      {"F5", GDK_KEY_F5, 0, PageCommand::reload},
      {"Ctrl+R", GDK_KEY_r, kCtrl, PageCommand::reload},
      // Shift turns the key's value to upper case.
      {"Ctrl+Shift+R", GDK_KEY_R, kCtrl | kShift, PageCommand::hard_reload},
      {"Ctrl+R with Caps Lock", GDK_KEY_R, kCtrl | GDK_LOCK_MASK, PageCommand::reload},
      {"Shift+F5", GDK_KEY_F5, kShift, PageCommand::hard_reload},
      {"Alt+Left", GDK_KEY_Left, kAlt, PageCommand::back},
      {"Alt+Right", GDK_KEY_Right, kAlt, PageCommand::forward},
      {"Left alone moves the caret", GDK_KEY_Left, 0, std::nullopt},
      {"Ctrl+Left moves by words", GDK_KEY_Left, kCtrl, std::nullopt},
      // Plus is Shift+equal on most layouts.
      {"Ctrl+plus", GDK_KEY_plus, kCtrl | kShift, PageCommand::zoom_in},
      {"Ctrl+equal", GDK_KEY_equal, kCtrl, PageCommand::zoom_in},
      {"Ctrl+keypad plus", GDK_KEY_KP_Add, kCtrl, PageCommand::zoom_in},
      {"Ctrl+minus", GDK_KEY_minus, kCtrl, PageCommand::zoom_out},
      {"Ctrl+0", GDK_KEY_0, kCtrl, PageCommand::zoom_reset},
      {"Ctrl+F", GDK_KEY_f, kCtrl, PageCommand::find},
      {"Ctrl+Shift+G", GDK_KEY_G, kCtrl | kShift, PageCommand::find_previous},
      {"Ctrl+P", GDK_KEY_p, kCtrl, PageCommand::print},
      {"Ctrl+Alt+P is someone else's", GDK_KEY_p, kCtrl | kAlt, std::nullopt},
      {"plain letters go to the page", GDK_KEY_r, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // All cases share one expectation, so the trace puts the name of the failing one in the
    // message.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_command_for_key(c.keyval, static_cast<GdkModifierType>(c.state)), c.command);
  }
}

TEST(PageKeys, TheMouseSideButtonsGoBackAndForward) {
  EXPECT_EQ(page_command_for_button(8), PageCommand::back);
  EXPECT_EQ(page_command_for_button(9), PageCommand::forward);
  // The left and right buttons, 1 and 3, keep their usual work in the page.
  EXPECT_EQ(page_command_for_button(1), std::nullopt);
  EXPECT_EQ(page_command_for_button(3), std::nullopt);
}

}  // namespace
}  // namespace dovra::platform::gtk
