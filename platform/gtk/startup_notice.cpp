#include "platform/gtk/startup_notice.hpp"

#include <gtk/gtk.h>

#include <string>

namespace dovra::platform::gtk {

void show_startup_notice(std::string_view title, std::string_view message) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  const std::string text(message);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  // This launch does nothing else: waiting for the user here holds up no shell.
  (void)gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace dovra::platform::gtk
