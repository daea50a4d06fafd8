/*
 * Takes entries out of the menu WebKit has already built for a click in the page, then tidies the
 * separators that those removals leave behind. trim_context_menu connects one stateless handler,
 * which edits the menu in place, at its top level only, before the view shows it. The handler's
 * return value then decides whether the menu appears.
 */
#include "platform/gtk/context_menu.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace dovra::platform::gtk {
namespace {

constexpr std::array kRemovedActions{
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
};

// Separators and custom items report the actions NO_ACTION and CUSTOM, which are not in the list,
// so they stay.
bool is_removed(WebKitContextMenuItem* item) {
  const auto action = webkit_context_menu_item_get_stock_action(item);
  return std::find(kRemovedActions.begin(), kRemovedActions.end(), action) != kRemovedActions.end();
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  // Entries are gathered first, because removing one during the walk would drop the list node the
  // loop steps from.
  std::vector<WebKitContextMenuItem*> removed;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    if (is_removed(entry)) removed.push_back(entry);
  }
  for (auto* entry : removed) webkit_context_menu_remove(menu, entry);
  // A separator left at either end, or twice in a row, looks broken.
  auto is_separator = [](GList* node) {
    return node && webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(node->data));
  };
  std::vector<WebKitContextMenuItem*> stray;
  GList* items = webkit_context_menu_get_items(menu);
  for (GList* node = items; node; node = node->next) {
    // With Copy, separator, separator, Paste, the first separator goes because another follows it,
    // and the second stays.
    if (is_separator(node) && (node == items || !node->next || is_separator(node->next))) {
      stray.push_back(WEBKIT_CONTEXT_MENU_ITEM(node->data));
    }
  }
  for (auto* entry : stray) webkit_context_menu_remove(menu, entry);
  // An empty menu is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void trim_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace dovra::platform::gtk
