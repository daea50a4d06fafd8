/*
 * Turns a key press or mouse button into the page command it stands for, or into nothing when it
 * is not one of the shell's. A key press is first freed of lock states and letter case, then tried
 * as a zoom key, then looked up by its exact modifiers. Nothing is kept between calls, and
 * carrying out the command is left to the caller.
 */
#include "platform/gtk/page_keys.hpp"

#include <gtk/gtk.h>

namespace dovra::platform::gtk {
namespace {

constexpr guint kNone = 0;
constexpr guint kControl = GDK_CONTROL_MASK;
constexpr guint kShift = GDK_SHIFT_MASK;
constexpr guint kAlt = GDK_MOD1_MASK;

// The mouse's side buttons as X numbers them.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

std::optional<PageCommand> zoom_command(guint keyval) {
  switch (keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return PageCommand::zoom_in;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      return PageCommand::zoom_out;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    // The keypad's 0 key sends this while Num Lock is off.
    case GDK_KEY_KP_Insert:
      return PageCommand::zoom_reset;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<PageCommand> page_command_for_key(guint keyval, GdkModifierType state) {
  // Drops the Caps Lock and Num Lock bits, which would make the exact comparisons below fail.
  const guint modifiers = state & gtk_accelerator_get_default_mod_mask();
  // Shift or Caps Lock delivers a capital: Control+Shift+R arrives as GDK_KEY_R and has to match
  // GDK_KEY_r below.
  keyval = gdk_keyval_to_lower(keyval);

  // Plus is shifted on most layouts, so zoom keys take Control with or without Shift.
  if (modifiers == kControl || modifiers == (kControl | kShift)) {
    if (auto zoom = zoom_command(keyval)) return zoom;
  }
  // The whole set of modifiers must match: Control+Alt+R finds no case here and is no command.
  switch (modifiers) {
    case kNone:
      if (keyval == GDK_KEY_F5) return PageCommand::reload;
      if (keyval == GDK_KEY_F3) return PageCommand::find_next;
      if (keyval == GDK_KEY_Back) return PageCommand::back;
      if (keyval == GDK_KEY_Forward) return PageCommand::forward;
      if (keyval == GDK_KEY_Refresh || keyval == GDK_KEY_Reload) return PageCommand::reload;
      break;
    case kShift:
      if (keyval == GDK_KEY_F5) return PageCommand::hard_reload;
      if (keyval == GDK_KEY_F3) return PageCommand::find_previous;
      break;
    case kControl:
      if (keyval == GDK_KEY_r) return PageCommand::reload;
      if (keyval == GDK_KEY_F5) return PageCommand::hard_reload;
      if (keyval == GDK_KEY_f) return PageCommand::find;
      if (keyval == GDK_KEY_g) return PageCommand::find_next;
      if (keyval == GDK_KEY_p) return PageCommand::print;
      break;
    case kControl | kShift:
      if (keyval == GDK_KEY_r) return PageCommand::hard_reload;
      if (keyval == GDK_KEY_g) return PageCommand::find_previous;
      break;
    case kAlt:
      if (keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left) return PageCommand::back;
      if (keyval == GDK_KEY_Right || keyval == GDK_KEY_KP_Right) return PageCommand::forward;
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<PageCommand> page_command_for_button(guint button) {
  if (button == kBackButton) return PageCommand::back;
  if (button == kForwardButton) return PageCommand::forward;
  return std::nullopt;
}

}  // namespace dovra::platform::gtk
