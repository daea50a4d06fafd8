#pragma once

#include <gtk/gtk.h>

namespace dovra::platform::gtk {

// Makes `dialog` modal to `parent` alone: a window group of their own keeps every other
// window of the app usable. A parent already in a group (an earlier question) keeps it, so
// that question stays modal too.
inline void make_modal_to_parent(GtkWindow* dialog, GtkWindow* parent) {
  gtk_window_set_modal(dialog, TRUE);
  if (!parent) return;
  if (gtk_window_has_group(parent)) {
    gtk_window_group_add_window(gtk_window_get_group(parent), dialog);
    return;
  }
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, parent);
  gtk_window_group_add_window(group, dialog);
  g_object_unref(group);
}

}  // namespace dovra::platform::gtk
