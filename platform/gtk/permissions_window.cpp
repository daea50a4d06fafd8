/*
 * Lists the remembered permission answers, one line for each origin and kind, and lets the user
 * change or forget them. The window is created at the first present() and afterwards only hidden,
 * while fill() rebuilds its content from answers_ whenever it is presented or refreshed. Each
 * control carries a Row naming the answer it edits and passes changes straight to answers_.
 * Forgetting an answer removes its line, so that rebuild waits for the main loop.
 */
#include "platform/gtk/permissions_window.hpp"

#include <memory>
#include <string>
#include <vector>

namespace dovra::platform::gtk {
namespace {

using permissions::Answer;
using permissions::PermissionKind;

GtkWidget* label_of(const std::string& text, const char* style_class = nullptr) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // Cut in the middle, so that both ends of a long origin stay readable.
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  if (style_class) gtk_style_context_add_class(gtk_widget_get_style_context(label), style_class);
  return label;
}

}  // namespace

// Names the answer a control edits. It holds copies, so it does not depend on the stored answers
// staying in place; the signal connection owns it and free_row deletes it.
struct PermissionsWindow::Row {
  PermissionsWindow* owner;
  std::string origin;
  PermissionKind kind;
};

struct PermissionsWindow::Callbacks {
  static void toggled(GtkToggleButton* toggle, gpointer data) {
    const auto* row = static_cast<const Row*>(data);
    row->owner->changed(*row, gtk_toggle_button_get_active(toggle) != FALSE);
  }
  static void forget(GtkButton*, gpointer data) {
    const auto* row = static_cast<const Row*>(data);
    row->owner->forget(*row);
  }
  static void free_row(gpointer data, GClosure*) { delete static_cast<Row*>(data); }
  static gboolean delete_event(GtkWidget* window, GdkEvent*, gpointer) {
    gtk_widget_hide(window);
    // TRUE stops GTK from destroying the window, which present() shows again later.
    return TRUE;
  }
  static gboolean key_press(GtkWidget* window, GdkEventKey* event, gpointer) {
    // FALSE passes other keys on, so that Tab and Space still work in the list.
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    gtk_widget_hide(window);
    return TRUE;
  }
};

PermissionsWindow::~PermissionsWindow() {
  // The waiting callback holds a pointer to this object and must not outlive it.
  if (refill_) g_source_remove(refill_);
  // Giving up our reference would not close the window: GTK keeps its own to a toplevel until it
  // is destroyed.
  if (window_) gtk_widget_destroy(window_.get());
}

void PermissionsWindow::present(GtkWindow* parent) {
  if (!window_) {
    window_ = glib::GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* window = GTK_WINDOW(window_.get());
    gtk_window_set_title(window, "Permissions");
    gtk_window_set_default_size(window, 520, 320);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    g_signal_connect(window, "delete-event", G_CALLBACK(Callbacks::delete_event), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(Callbacks::key_press), nullptr);
  }
  GtkWindow* window = GTK_WINDOW(window_.get());
  // Set at each call, as the parent may differ from the last one.
  gtk_window_set_transient_for(window, parent);
  fill();
  gtk_window_present(window);
}

void PermissionsWindow::refresh() {
  // A hidden window can stay out of date, because present() fills it before showing it.
  if (window_ && gtk_widget_get_visible(window_.get())) fill();
}

void PermissionsWindow::fill() {
  // A GtkWindow holds one child, so the old content has to go before the new is added. Its
  // controls go with it, and their rows too.
  if (content_) gtk_widget_destroy(content_);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 18);
  g_object_set(grid, "margin", 18, nullptr);

  const auto& remembered = answers_.remembered();
  int line = 0;
  GtkWidget* first_toggle = nullptr;
  if (remembered.empty()) {
    GtkWidget* empty = label_of(
        "No answers are remembered. When the service asks for a "
        "permission and you choose Allow or Block, it is listed here.");
    gtk_label_set_line_wrap(GTK_LABEL(empty), TRUE);
    // Undoes the cut made by label_of, so that the sentences wrap and show in full.
    gtk_label_set_ellipsize(GTK_LABEL(empty), PANGO_ELLIPSIZE_NONE);
    gtk_widget_set_hexpand(empty, TRUE);
    gtk_grid_attach(GTK_GRID(grid), empty, 0, line, 4, 1);
  } else {
    gtk_grid_attach(GTK_GRID(grid), label_of("Site", "dim-label"), 0, line, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), label_of("Permission", "dim-label"), 1, line, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), label_of("Allowed", "dim-label"), 2, line, 1, 1);
  }
  for (const auto& [origin, kinds] : remembered) {
    for (const auto& [kind, answer] : kinds) {
      ++line;
      GtkWidget* site = label_of(permissions::readable_origin(origin));
      gtk_widget_set_hexpand(site, TRUE);
      gtk_widget_set_tooltip_text(site, origin.c_str());
      gtk_grid_attach(GTK_GRID(grid), site, 0, line, 1, 1);
      gtk_grid_attach(GTK_GRID(grid), label_of(std::string(permissions::kind_label(kind))), 1, line,
                      1, 1);

      // A check box rather than a switch: it changes the moment it is pressed, where a
      // switch waits for the end of its animation.
      GtkWidget* toggle = gtk_check_button_new();
      // Set before the handler is connected; otherwise building the list would itself call
      // changed() for allowed answers.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), answer == Answer::allow);
      gtk_widget_set_halign(toggle, GTK_ALIGN_CENTER);
      const std::string name = std::string(permissions::kind_label(kind)) + " for " +
                               permissions::readable_origin(origin);
      // The check box has no label of its own, so screen readers are given the kind and the site
      // as its name.
      atk_object_set_name(gtk_widget_get_accessible(toggle), name.c_str());
      gtk_widget_set_tooltip_text(toggle, "Allowed when checked, blocked when not");
      g_signal_connect_data(toggle, "toggled", G_CALLBACK(Callbacks::toggled),
                            new Row{this, origin, kind}, Callbacks::free_row, GConnectFlags{});
      gtk_grid_attach(GTK_GRID(grid), toggle, 2, line, 1, 1);
      if (!first_toggle) first_toggle = toggle;

      GtkWidget* forget = gtk_button_new_with_mnemonic("_Forget");
      gtk_widget_set_tooltip_text(forget, "Ask again the next time");
      // A second Row, since each connection deletes its own.
      g_signal_connect_data(forget, "clicked", G_CALLBACK(Callbacks::forget),
                            new Row{this, origin, kind}, Callbacks::free_row, GConnectFlags{});
      gtk_grid_attach(GTK_GRID(grid), forget, 3, line, 1, 1);
    }
  }

  content_ = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(content_), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(content_), grid);
  gtk_container_add(GTK_CONTAINER(window_.get()), content_);
  gtk_widget_show_all(content_);
  // The first check box takes the keyboard, so the list is usable without a mouse.
  if (first_toggle) gtk_widget_grab_focus(first_toggle);
}

void PermissionsWindow::changed(const Row& row, bool allowed) {
  // The check box already shows the new state, so the list is not rebuilt.
  answers_.change(row.origin, row.kind, allowed ? Answer::allow : Answer::deny);
}

void PermissionsWindow::forget(const Row& row) {
  // Copied so that nothing below depends on row, which goes with its button.
  const std::string origin = row.origin;
  const PermissionKind kind = row.kind;
  answers_.change(origin, kind, std::nullopt);
  // The button goes with the list; the list is built again once its click is over.
  if (refill_) return;
  refill_ = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<PermissionsWindow*>(data);
        // The source ends with this call, so its id is cleared: the destructor must not remove it
        // again, and the next forget() must be able to queue another.
        self->refill_ = 0;
        self->refresh();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

}  // namespace dovra::platform::gtk
