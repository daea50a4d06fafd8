#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/gtk/page_keys.hpp"
#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {

// What the menu's keys ask for.
enum class MenuCommand { open_menu, toggle_fullscreen, shortcuts, permissions };
// F10, F11, F1, Ctrl+? and Ctrl+, as they arrive from the keyboard.
std::optional<MenuCommand> menu_command_for_key(guint keyval, GdkModifierType state);

// The window's application menu, GNOME style: a header bar with a menu button (F10 opens it
// too) whose entries act on the application, the window and its page. The bar goes with the
// window's decorations and hides in full screen. Main thread only.
class AppMenu {
 public:
  struct Handlers {
    std::function<void()> about;
    std::function<void()> shortcuts;
    std::function<void()> permissions;
    std::function<void()> toggle_fullscreen;
    std::function<void()> minimize;
    std::function<void()> close;
    std::function<void()> quit;
    // Zoom in, out and reset, as the keys do.
    std::function<void(PageCommand)> page;
  };

  AppMenu(GtkWindow* window, WebKitWebView* view, const std::string& product_name,
          Handlers handlers);
  ~AppMenu();
  AppMenu(const AppMenu&) = delete;
  AppMenu& operator=(const AppMenu&) = delete;

  // The window's keys for the menu; true when one was handled.
  bool handle_key(const GdkEventKey& event);
  // Opens the menu (closes it when open): from its button, or at the page's corner when the
  // header bar is not shown (an undecorated or full-screen window).
  void toggle();
  // The Full Screen entry's check mark; the bar hides in full screen.
  void set_fullscreen(bool fullscreen);
  // An undecorated window shows no bar.
  void set_decorated(bool decorated);
  // The bar, to be put at the top of the window's content.
  GtkWidget* header_bar() const { return header_bar_; }

 private:
  struct Callbacks;
  void add_actions();
  void show_zoom_level();
  void show_bar();
  // Gives the button its popover, shown at once: on the menu's first opening.
  void build_popover();
  bool menu_built() const;

  GtkWindow* window_;
  WebKitWebView* view_;
  Handlers handlers_;
  glib::GObjectPtr<GSimpleActionGroup> actions_;
  glib::GObjectPtr<GMenu> zoom_row_;
  GtkWidget* header_bar_ = nullptr;  // owned by the window
  bool decorated_ = true;
  bool fullscreen_ = false;
  GtkWidget* button_ = nullptr;  // owned by the header bar
  GtkWidget* fallback_menu_ = nullptr;
  glib::GObjectPtr<GMenu> model_;
};

}  // namespace dovra::platform::gtk
