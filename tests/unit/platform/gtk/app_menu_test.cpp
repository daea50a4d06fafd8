// The window's application menu, entry by entry, on real windows and pages: each entry's
// action does what its label says.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/platform/gtk/gtk_test_support.hpp"

namespace dovra::platform::gtk::testing {
namespace {

// The labels of the model's items, sections and submenus flattened, in order.
void collect_labels(GMenuModel* model, std::vector<std::string>& labels) {
  for (int i = 0, count = g_menu_model_get_n_items(model); i < count; ++i) {
    char* label = nullptr;
    // Sections may have no label and then add nothing. The "s" format hands back an allocated
    // copy, freed after it is stored.
    if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
      labels.emplace_back(label);
      g_free(label);
    }
    // An item's own label is added before its links are followed, so "_Edit" comes ahead of
    // "_Undo" in the flat list.
    for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
      if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
        collect_labels(inner, labels);
        // The link getter returns a new reference, which has to be given back.
        g_object_unref(inner);
      }
    }
  }
}

// A failed query counts as false here, just like a flag that is off.
bool holds(const Result<bool>& flag) { return flag && *flag; }

class GtkAppMenu : public ::testing::Test {
 protected:
  // The tests share the label "menu", so a window left open would get in the way of the next one.
  // The test that closes its window leaves nothing to find here.
  void TearDown() override {
    if (auto window = app().get_window("menu")) {
      gtk_widget_destroy(GTK_WIDGET(native_window_of(*window)));
    }
  }

  Window open(const std::string& html) {
    auto description = hidden_window("menu", url::parse("about:blank").value());
    // The same origin is used as the base address of the HTML below, and the About dialog is
    // expected to show it.
    description.service_origin = "http://localhost:9";
    auto window = build(std::move(description));
    // EXPECT and not ASSERT, because the fatal form works only in functions that return void.
    EXPECT_TRUE(window) << window.error().message;
    view_ = view_of(*window);
    webkit_web_view_load_html(view_, html.c_str(), "http://localhost:9/app");
    EXPECT_TRUE(wait_for_page(view_, "document.readyState === 'complete'"));
    return *window;
  }

  // The first widget of that type in the window, depth first.
  static GtkWidget* find(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    // The list belongs to the caller and is freed below; the widgets in it are only borrowed.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child && !found; child = child->next) {
      found = find(GTK_WIDGET(child->data), type);
    }
    g_list_free(children);
    return found;
  }
  static GtkWidget* header_bar(const Window& window) {
    return find(GTK_WIDGET(native_window_of(window)), GTK_TYPE_HEADER_BAR);
  }
  static GtkMenuButton* menu_button(const Window& window) {
    GtkWidget* bar = header_bar(window);
    // Null when there is no header bar, so a test can assert on the button itself.
    return bar ? GTK_MENU_BUTTON(find(bar, GTK_TYPE_MENU_BUTTON)) : nullptr;
  }

  // Opens the menu as a click on its button does: it is built on its first opening.
  static void open_menu(const Window& window) {
    // Does nothing when the button is already active, so opening an open menu does not close it.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(menu_button(window)), TRUE);
  }

  static std::vector<std::string> labels(const Window& window) {
    // The button has no model before its first opening, so reading the labels has to open the
    // menu.
    open_menu(window);
    std::vector<std::string> all;
    collect_labels(gtk_menu_button_get_menu_model(menu_button(window)), all);
    return all;
  }

  static void activate(const Window& window, const char* action) {
    // The window's actions are registered under the "win" prefix and take bare names, such as
    // "zoom-in".
    GActionGroup* actions =
        gtk_widget_get_action_group(GTK_WIDGET(native_window_of(window)), "win");
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(actions);
    ASSERT_TRUE(g_action_group_has_action(actions, action)) << action;
    g_action_group_activate_action(actions, action, nullptr);
  }

  // Borrowed from the window that open built, and not to be used once that window is gone.
  WebKitWebView* view_ = nullptr;
};

TEST_F(GtkAppMenu, AHeaderBarMenuButtonHoldsTheStandardEntries) {
  auto window = open("<p>menu</p>");
  ASSERT_TRUE(menu_button(window));
  // Underscores mark the access keys. The position in this list matters elsewhere: the zoom test
  // reads the level at index 13, so an entry added before it shifts that index.
  EXPECT_EQ(labels(window),
            (std::vector<std::string>{"_About Dovra", "_Keyboard Shortcuts", "_Permissions",
                                      "_Edit", "_Undo", "_Redo", "Cu_t", "_Copy", "_Paste",
                                      "Select _All", "_View", "_Full Screen", "Zoom Out", "100 %",
                                      "Zoom In", "_Window", "Mi_nimize", "_Close", "_Quit"}));
  // The window keeps its title.
  EXPECT_STREQ(gtk_window_get_title(native_window_of(window)), "Dovra");
}

TEST_F(GtkAppMenu, TheMenuIsBuiltOnItsFirstOpeningAndKeptForTheWindow) {
  auto window = open("<p>menu</p>");
  GtkMenuButton* button = menu_button(window);
  ASSERT_TRUE(button);
  // Never opened: nothing built, yet the button is a working control.
  EXPECT_FALSE(gtk_menu_button_get_popover(button));
  // No popover and no model yet shows that the menu costs a window nothing until it is used.
  EXPECT_FALSE(gtk_menu_button_get_menu_model(button));
  EXPECT_TRUE(gtk_widget_is_sensitive(GTK_WIDGET(button)));
  EXPECT_TRUE(gtk_widget_get_can_focus(GTK_WIDGET(button)));
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(button))), "Main Menu");

  open_menu(window);
  GtkPopover* popover = gtk_menu_button_get_popover(button);
  ASSERT_TRUE(popover);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(popover)));
  EXPECT_EQ(labels(window).front(), "_About Dovra");

  // Closed and opened again: the same popover shows.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), FALSE);
  // The popover may hide only after the main loop has run, so the test pumps events until it does.
  EXPECT_TRUE(pump_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(popover)); }));
  open_menu(window);
  // The same pointer proves that the popover was kept and not built again.
  EXPECT_EQ(gtk_menu_button_get_popover(button), popover);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(popover)));
}

TEST_F(GtkAppMenu, AnUndecoratedWindowShowsNoHeaderBar) {
  auto window = open("<p>plain</p>");
  GtkWidget* bar = header_bar(window);
  ASSERT_TRUE(bar);
  EXPECT_TRUE(gtk_widget_get_visible(bar));
  ASSERT_TRUE(window.set_decorations(false));
  EXPECT_FALSE(holds(window.is_decorated()));
  // The bar is hidden and not destroyed, which is why the same pointer can be checked again once
  // decorations return.
  EXPECT_FALSE(gtk_widget_get_visible(bar));
  ASSERT_TRUE(window.set_decorations(true));
  EXPECT_TRUE(gtk_widget_get_visible(bar));
}

TEST_F(GtkAppMenu, ZoomEntriesChangeThePagesZoomAndTheLevelShown) {
  auto window = open("<p>zoom</p>");
  // Entry 13 of the flattened labels is the zoom level, "100 %" at the start. It is read anew on
  // each call, since the label must follow the zoom after the menu has been built.
  const auto zoom_label = [&] { return labels(window)[13]; };
  activate(window, "zoom-in");
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view_), 1.1);
  EXPECT_EQ(zoom_label(), "110 %");
  activate(window, "zoom-out");
  // Two steps of 0.1 down from 1.1 pass through 1.0 and end at 0.9.
  activate(window, "zoom-out");
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view_), 0.9);
  EXPECT_EQ(zoom_label(), "90 %");
  activate(window, "zoom-reset");
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view_), 1.0);
  EXPECT_EQ(zoom_label(), "100 %");
}

TEST_F(GtkAppMenu, EditEntriesActOnThePagesEditing) {
  auto window = open(
      "<input id=from value='marmalade'><input id=to>"
      "<script>document.getElementById('from').focus()</script>");
  // Each entry in turn, in the field that has the focus, and what the page shows after it.
  struct Step {
    const char* focus;  // the field focused first, if another
    const char* action;
    // A JavaScript condition polled in the page. Elements with an id are reachable as globals, so
    // from and to are the two inputs.
    const char* then;
  };
  // The steps build on each other through the focus, the selection and the clipboard, so their
  // order matters. "marmalade" has nine letters, hence selectionEnd 9 after selecting all; the cut
  // then empties the first field and supplies what is pasted into the second.
  const Step steps[] = {
      {nullptr, "select-all", "from.selectionEnd === 9"},
      {nullptr, "cut", "from.value === ''"},
      {"to", "paste", "to.value === 'marmalade'"},
      {nullptr, "undo", "to.value === ''"},
      {nullptr, "redo", "to.value === 'marmalade'"},
      {nullptr, "select-all", "to.selectionEnd === 9"},
      {nullptr, "copy", "to.value === 'marmalade'"},
      {"from", "paste", "from.value === 'marmalade'"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.action);
    if (step.focus) evaluate(view_, std::string(step.focus) + ".focus()");
    activate(window, step.action);
    // Stops at the first failure, because later steps start from the state this one leaves.
    ASSERT_TRUE(wait_for_page(view_, step.then));
  }
}

TEST_F(GtkAppMenu, WindowEntriesMinimizeFillTheScreenAndClose) {
  auto window = open("<p>window</p>");
  activate(window, "fullscreen");
  EXPECT_TRUE(holds(window.is_fullscreen()));
  EXPECT_FALSE(gtk_widget_get_visible(header_bar(window))) << "the bar stays in full screen";
  GActionGroup* actions = gtk_widget_get_action_group(GTK_WIDGET(native_window_of(window)), "win");
  // The menu draws its check mark from this state, so it has to agree with the window. The
  // returned value is a reference that must be released.
  GVariant* checked = g_action_group_get_action_state(actions, "fullscreen");
  EXPECT_TRUE(g_variant_get_boolean(checked));
  g_variant_unref(checked);
  // The same action toggles, so a second activation leaves full screen and brings the header bar
  // back.
  activate(window, "fullscreen");
  EXPECT_FALSE(holds(window.is_fullscreen()));
  EXPECT_TRUE(gtk_widget_get_visible(header_bar(window)));

  activate(window, "minimize");
  EXPECT_TRUE(holds(window.is_minimized()));

  activate(window, "close");
  // Closing finishes in the main loop, so the test waits until the application no longer knows the
  // window.
  EXPECT_TRUE(pump_until([] { return !app().get_window("menu"); }));
}

TEST_F(GtkAppMenu, AboutShowsTheVersionAndTheServicesAddress) {
  auto window = open("<p>about</p>");
  activate(window, "about");
  GtkAboutDialog* about = nullptr;
  // The action hands back no dialog, so the test looks through all top-level windows until a
  // visible About dialog turns up.
  ASSERT_TRUE(pump_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* each = windows; each; each = each->next) {
      if (GTK_IS_ABOUT_DIALOG(each->data) && gtk_widget_get_visible(GTK_WIDGET(each->data))) {
        about = GTK_ABOUT_DIALOG(each->data);
      }
    }
    // Frees only the list; the windows in it stay owned by GTK.
    g_list_free(windows);
    return about != nullptr;
  }));
  EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "Dovra");
  EXPECT_EQ(std::string(gtk_about_dialog_get_version(about)),
            std::string(application().handle().identity().version_text()));
  EXPECT_STREQ(gtk_about_dialog_get_website(about), "http://localhost:9");
  // The dialog is a top-level window of its own, and TearDown destroys only the window labelled
  // "menu".
  gtk_widget_destroy(GTK_WIDGET(about));
}

}  // namespace
}  // namespace dovra::platform::gtk::testing
