/*
 * Builds a window's main menu as one GMenu model and shows it from a header bar button or, when
 * that button is not on screen, as a popup over the web view. The items name "win." actions, which
 * add_actions puts on the window and which end in the owner's handlers, page commands or WebKit
 * editing commands. Keys given to handle_key reach some of the same handlers directly. Both forms
 * of the menu share the model, so a new zoom level shows in either. Callbacks carry a plain
 * pointer to the AppMenu, so the destructor has to detach them.
 */
#include "platform/gtk/app_menu.hpp"

#include <cmath>
#include <utility>

namespace dovra::platform::gtk {
namespace {

// show_zoom_level removes and inserts at this index, so the constructor must fill zoom_row_ in
// this order.
constexpr int kZoomLabelPosition = 1;  // zoom out, the level (reset), zoom in

// The accel text is what the menu shows beside the label; changing it does not change the keys
// menu_command_for_key matches.
void append(GMenu* menu, const char* label, const char* action, const char* accel = nullptr,
            const char* icon = nullptr) {
  GMenuItem* item = g_menu_item_new(label, action);
  if (accel) g_menu_item_set_attribute(item, "accel", "s", accel);
  if (icon) g_menu_item_set_attribute(item, "verb-icon", "s", icon);
  g_menu_append_item(menu, item);
  // The menu has copied the item's attributes and links, so the item itself is no longer needed.
  g_object_unref(item);
}

// Takes over the section's reference.
void append_section(GMenu* menu, GMenu* section, const char* display_hint = nullptr) {
  // The section is linked, not copied, which is why later changes to zoom_row_ appear in a menu
  // already built.
  GMenuItem* item = g_menu_item_new_section(nullptr, G_MENU_MODEL(section));
  if (display_hint) g_menu_item_set_attribute(item, "display-hint", "s", display_hint);
  g_menu_append_item(menu, item);
  g_object_unref(item);
  g_object_unref(section);
}

// Makes a new item for the caller to unref. Rounding matters because 0.29 * 100 falls just below
// 29 in floating point: truncation would show "28 %", lround gives "29 %".
GMenuItem* zoom_level_item(double level) {
  const std::string label = std::to_string(std::lround(level * 100)) + " %";
  return g_menu_item_new(label.c_str(), "win.zoom-reset");
}

}  // namespace

std::optional<MenuCommand> menu_command_for_key(guint keyval, GdkModifierType state) {
  // The mask drops Caps Lock and Num Lock, which would otherwise keep F10 from matching while they
  // are on.
  const guint modifiers = state & gtk_accelerator_get_default_mod_mask();
  if (modifiers == 0) {
    if (keyval == GDK_KEY_F10) return MenuCommand::open_menu;
    if (keyval == GDK_KEY_F11) return MenuCommand::toggle_fullscreen;
    if (keyval == GDK_KEY_F1) return MenuCommand::shortcuts;
  }
  // "?" is shifted on most layouts; Ctrl+/ is the same key.
  if ((modifiers & ~static_cast<guint>(GDK_SHIFT_MASK)) == GDK_CONTROL_MASK) {
    // Ctrl+Shift+? and Ctrl+/ both get here, while Ctrl+Alt+/ does not, since only Shift is masked
    // out above.
    if (keyval == GDK_KEY_question || keyval == GDK_KEY_slash) return MenuCommand::shortcuts;
  }
  // This one is an exact match: Ctrl+Shift+comma is left alone.
  if (modifiers == GDK_CONTROL_MASK && keyval == GDK_KEY_comma) return MenuCommand::permissions;
  return std::nullopt;
}

// Bridges from C callbacks to the menu; data is the AppMenu given when the signal or action was
// connected. A handler the owner left empty is skipped, so its menu item does nothing.
struct AppMenu::Callbacks {
  static AppMenu& self(gpointer data) { return *static_cast<AppMenu*>(data); }
  static void run(const std::function<void()>& handler) {
    if (handler) handler();
  }
  static void edit(gpointer data, const char* command) {
    webkit_web_view_execute_editing_command(self(data).view_, command);
  }
  static void page(gpointer data, PageCommand command) {
    if (self(data).handlers_.page) self(data).handlers_.page(command);
  }
  static void zoom_changed(GObject*, GParamSpec*, gpointer data) { self(data).show_zoom_level(); }
  static void first_opened(GtkToggleButton* button, gpointer data) {
    // The signal comes for release as well as press; only a press may build the popover.
    if (gtk_toggle_button_get_active(button)) self(data).build_popover();
  }
};

AppMenu::AppMenu(GtkWindow* window, WebKitWebView* view, const std::string& product_name,
                 Handlers handlers)
    : window_(window),
      view_(view),
      handlers_(std::move(handlers)),
      actions_(glib::GObjectPtr<GSimpleActionGroup>::adopt(g_simple_action_group_new())),
      zoom_row_(glib::GObjectPtr<GMenu>::adopt(g_menu_new())),
      model_(glib::GObjectPtr<GMenu>::adopt(g_menu_new())) {
  add_actions();

  GMenu* application = g_menu_new();
  const std::string about = "_About " + product_name;
  append(application, about.c_str(), "win.about");
  append(application, "_Keyboard Shortcuts", "win.shortcuts", "<Control>question");
  append(application, "_Permissions", "win.permissions", "<Control>comma");
  append_section(model_.get(), application);

  GMenu* edit = g_menu_new();
  GMenu* history = g_menu_new();
  append(history, "_Undo", "win.undo", "<Control>z");
  append(history, "_Redo", "win.redo", "<Shift><Control>z");
  append_section(edit, history);
  GMenu* clipboard = g_menu_new();
  append(clipboard, "Cu_t", "win.cut", "<Control>x");
  append(clipboard, "_Copy", "win.copy", "<Control>c");
  append(clipboard, "_Paste", "win.paste", "<Control>v");
  append_section(edit, clipboard);
  GMenu* selection = g_menu_new();
  append(selection, "Select _All", "win.select-all", "<Control>a");
  append_section(edit, selection);

  GMenu* view_menu = g_menu_new();
  GMenu* screen = g_menu_new();
  append(screen, "_Full Screen", "win.fullscreen", "F11");
  append_section(view_menu, screen);
  append(zoom_row_.get(), "Zoom Out", "win.zoom-out", "<Control>minus", "zoom-out-symbolic");
  // The view reports changes of its zoom level but not the level it already has, so the first
  // label is read here.
  GMenuItem* level = zoom_level_item(webkit_web_view_get_zoom_level(view_));
  g_menu_append_item(zoom_row_.get(), level);
  g_object_unref(level);
  append(zoom_row_.get(), "Zoom In", "win.zoom-in", "<Control>plus", "zoom-in-symbolic");
  // append_section gives up one reference, and zoom_row_ must keep its own for show_zoom_level,
  // hence the extra one.
  append_section(view_menu, G_MENU(g_object_ref(zoom_row_.get())), "horizontal-buttons");

  GMenu* window_menu = g_menu_new();
  append(window_menu, "Mi_nimize", "win.minimize");
  append(window_menu, "_Close", "win.close", "<Control>w");

  GMenu* sub = g_menu_new();
  g_menu_append_submenu(sub, "_Edit", G_MENU_MODEL(edit));
  g_menu_append_submenu(sub, "_View", G_MENU_MODEL(view_menu));
  g_menu_append_submenu(sub, "_Window", G_MENU_MODEL(window_menu));
  // Unlike append_section, g_menu_append_submenu takes a reference of its own, so the local ones
  // are dropped here.
  g_object_unref(edit);
  g_object_unref(view_menu);
  g_object_unref(window_menu);
  append_section(model_.get(), sub);

  GMenu* quit = g_menu_new();
  append(quit, "_Quit", "win.quit", "<Control>q");
  append_section(model_.get(), quit);

  // The bar sits at the top of the window's content, below the system's title bar: as the
  // window's own title bar (client-side decorations) it would change the window's size and
  // place by its frame, which the windows' geometry and remembered state do not allow for.
  header_bar_ = gtk_header_bar_new();
  button_ = gtk_menu_button_new();
  // The popover is built when the menu first opens: most windows never open it, and a built
  // one costs memory a closed window does not give back. Until then the button has nothing to
  // show, which GTK would take as insensitive.
  gtk_widget_set_sensitive(button_, TRUE);
  // Serves the first opening alone: build_popover disconnects it.
  g_signal_connect(button_, "toggled", G_CALLBACK(Callbacks::first_opened), this);
  gtk_button_set_image(GTK_BUTTON(button_),
                       gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_tooltip_text(button_, "Main Menu");
  // The button shows just an icon, so screen readers need a name from here.
  atk_object_set_name(gtk_widget_get_accessible(button_), "Main Menu");
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header_bar_), button_);
  // The bar starts out visible whatever the window's state; set_decorated and set_fullscreen
  // decide from then on.
  gtk_widget_show_all(header_bar_);

  // Listening to the property keeps the label right whichever way the zoom was changed.
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(Callbacks::zoom_changed), this);
}

// The window, the view and the button must still exist here. The view can live on after the menu,
// and a zoom change would then call into freed memory if its handler stayed connected.
AppMenu::~AppMenu() {
  g_signal_handlers_disconnect_by_data(view_, this);
  // Once the popover is built, build_popover has already dropped this handler.
  if (!menu_built()) g_signal_handlers_disconnect_by_data(button_, this);
  if (fallback_menu_) gtk_widget_destroy(fallback_menu_);
  // The window holds its own reference to the action group, whose actions point to this object, so
  // it has to let go of the group.
  gtk_widget_insert_action_group(GTK_WIDGET(window_), "win", nullptr);
}

void AppMenu::add_actions() {
  using C = Callbacks;
  // The table is shared by all menus, so its functions capture nothing and find their menu through
  // the data pointer. The names must match the part after "win." in the constructor's items, or
  // those items stay insensitive.
  static const GActionEntry entries[] = {
      {"about",
       [](GSimpleAction*, GVariant*, gpointer d) { C::run(C::self(d).handlers_.about); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"shortcuts",
       [](GSimpleAction*, GVariant*, gpointer d) { C::run(C::self(d).handlers_.shortcuts); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"permissions",
       [](GSimpleAction*, GVariant*, gpointer d) { C::run(C::self(d).handlers_.permissions); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"undo",
       [](GSimpleAction*, GVariant*, gpointer d) { C::edit(d, WEBKIT_EDITING_COMMAND_UNDO); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"redo",
       [](GSimpleAction*, GVariant*, gpointer d) { C::edit(d, WEBKIT_EDITING_COMMAND_REDO); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"cut",
       [](GSimpleAction*, GVariant*, gpointer d) { C::edit(d, WEBKIT_EDITING_COMMAND_CUT); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"copy",
       [](GSimpleAction*, GVariant*, gpointer d) { C::edit(d, WEBKIT_EDITING_COMMAND_COPY); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"paste",
       [](GSimpleAction*, GVariant*, gpointer d) { C::edit(d, WEBKIT_EDITING_COMMAND_PASTE); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"select-all",
       [](GSimpleAction*, GVariant*, gpointer d) { C::edit(d, WEBKIT_EDITING_COMMAND_SELECT_ALL); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"fullscreen",
       [](GSimpleAction*, GVariant*, gpointer d) {
         // Activation just asks the owner. The boolean state, shown as a check mark, changes in
         // set_fullscreen, so it follows what the window reports.
         C::run(C::self(d).handlers_.toggle_fullscreen);
       },
       nullptr,
       "false",
       nullptr,
       {}},
      {"zoom-in",
       [](GSimpleAction*, GVariant*, gpointer d) { C::page(d, PageCommand::zoom_in); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"zoom-out",
       [](GSimpleAction*, GVariant*, gpointer d) { C::page(d, PageCommand::zoom_out); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"zoom-reset",
       [](GSimpleAction*, GVariant*, gpointer d) { C::page(d, PageCommand::zoom_reset); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"minimize",
       [](GSimpleAction*, GVariant*, gpointer d) { C::run(C::self(d).handlers_.minimize); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"close",
       [](GSimpleAction*, GVariant*, gpointer d) { C::run(C::self(d).handlers_.close); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"quit",
       [](GSimpleAction*, GVariant*, gpointer d) { C::run(C::self(d).handlers_.quit); },
       nullptr,
       nullptr,
       nullptr,
       {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(actions_.get()), entries,
                                  static_cast<gint>(std::size(entries)), this);
  gtk_widget_insert_action_group(GTK_WIDGET(window_), "win", G_ACTION_GROUP(actions_.get()));
}

// Returns true for a recognised key even when its handler is empty, and false for a key the menu
// has no use for.
bool AppMenu::handle_key(const GdkEventKey& event) {
  const auto command =
      menu_command_for_key(event.keyval, static_cast<GdkModifierType>(event.state));
  if (!command) return false;
  switch (*command) {
    case MenuCommand::open_menu:
      toggle();
      break;
    case MenuCommand::toggle_fullscreen:
      Callbacks::run(handlers_.toggle_fullscreen);
      break;
    case MenuCommand::shortcuts:
      Callbacks::run(handlers_.shortcuts);
      break;
    case MenuCommand::permissions:
      Callbacks::run(handlers_.permissions);
      break;
  }
  return true;
}

void AppMenu::toggle() {
  // Drawable means visible and mapped, so this fails when show_bar has hidden the bar, as in full
  // screen.
  if (gtk_widget_is_drawable(button_)) {
    auto* toggle = GTK_TOGGLE_BUTTON(button_);
    // Setting the state emits "toggled", so opening by key for the first time builds the popover
    // just as a click does.
    gtk_toggle_button_set_active(toggle, !gtk_toggle_button_get_active(toggle));
    return;
  }
  // No header bar on screen: the same menu, at the page's top-left corner.
  if (!fallback_menu_) {
    fallback_menu_ = gtk_menu_new_from_model(G_MENU_MODEL(model_.get()));
    // The attachment lets the menu's items find the "win." actions, by way of the view's place in
    // the window.
    gtk_menu_attach_to_widget(GTK_MENU(fallback_menu_), GTK_WIDGET(view_), nullptr);
  }
  gtk_menu_popup_at_widget(GTK_MENU(fallback_menu_), GTK_WIDGET(view_), GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
}

// The button's model doubles as the flag: it is unset until build_popover runs.
bool AppMenu::menu_built() const {
  return gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(button_)) != nullptr;
}

void AppMenu::build_popover() {
  if (menu_built()) return;
  // This must happen here because the destructor skips the button once a model is set.
  g_signal_handlers_disconnect_by_data(button_, this);
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button_), G_MENU_MODEL(model_.get()));
  // The button is already down: GTK looked for a popover before it was there.
  gtk_popover_popup(gtk_menu_button_get_popover(GTK_MENU_BUTTON(button_)));
}

void AppMenu::set_decorated(bool decorated) {
  decorated_ = decorated;
  show_bar();
}

void AppMenu::show_bar() {
  // Both flags are kept so that either can change alone: an undecorated window that leaves full
  // screen still shows no bar.
  gtk_widget_set_visible(header_bar_, decorated_ && !fullscreen_ ? TRUE : FALSE);
}

void AppMenu::set_fullscreen(bool fullscreen) {
  fullscreen_ = fullscreen;
  show_bar();
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(actions_.get()), "fullscreen");
  // Setting the state directly does not activate the action, so toggle_fullscreen is not called
  // back.
  if (action) g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(fullscreen));
}

// Items already in a GMenu cannot be edited, so the level is replaced: out, 100 %, in becomes out,
// in and then out, 110 %, in.
void AppMenu::show_zoom_level() {
  GMenuItem* level = zoom_level_item(webkit_web_view_get_zoom_level(view_));
  g_menu_remove(zoom_row_.get(), kZoomLabelPosition);
  g_menu_insert_item(zoom_row_.get(), kZoomLabelPosition, level);
  g_object_unref(level);
}

}  // namespace dovra::platform::gtk
