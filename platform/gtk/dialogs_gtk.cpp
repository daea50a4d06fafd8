/*
 * Shows message dialogs without waiting for them: present builds a GtkMessageDialog, hands the
 * answer callback to its response signal and returns at once. The callback lives on the heap as
 * that signal's data and is freed together with the handler, whichever way the dialog goes. Open
 * dialogs are listed in open_, which their destroy signal keeps current and dismiss_all walks.
 */
#include "platform/gtk/dialogs_gtk.hpp"

#include <algorithm>

#include "platform/gtk/gtk_window.hpp"

namespace dovra::platform::gtk {

namespace {

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

GtkWindow* native_parent(const std::optional<Window>& parent) {
  if (!parent) return nullptr;
  // The cast gives null for a native window of another kind, and the dialog then opens without an
  // owner.
  auto* web_window = dynamic_cast<GtkWebWindow*>(parent->native());
  return web_window != nullptr ? web_window->native_window() : nullptr;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* answered = static_cast<DialogAnswer*>(data);
  if (*answered) {
    // Taken out first: the answer may lead to the window being destroyed.
    auto answer = std::move(*answered);
    *answered = nullptr;
    // Closing the dialog by its title bar or Escape gives another response code, so it counts as a
    // no.
    answer(response == GTK_RESPONSE_ACCEPT);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void free_answer(gpointer data, GClosure* /*closure*/) { delete static_cast<DialogAnswer*>(data); }

}  // namespace

void GtkDialogs::present(const MessageDialog& dialog, const std::optional<Window>& parent,
                         DialogAnswer answered) {
  GtkWindow* owner = native_parent(parent);
  // The message goes in as an argument of "%s", so a percent sign in it is shown as it is.
  GtkWidget* widget = gtk_message_dialog_new(
      owner, owner != nullptr ? GTK_DIALOG_DESTROY_WITH_PARENT : GtkDialogFlags{},
      message_type(dialog.kind), GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  if (dialog.cancel_label) {
    gtk_dialog_add_button(GTK_DIALOG(widget), dialog.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  }
  GtkWidget* affirmative = gtk_dialog_add_button(
      GTK_DIALOG(widget), dialog.affirmative_label.c_str(), GTK_RESPONSE_ACCEPT);
  // Cancel can be the default only if it has a button; without one, Enter goes to the affirmative
  // button.
  const bool cancel_is_default =
      dialog.default_button == DialogButton::cancel && dialog.cancel_label.has_value();
  gtk_dialog_set_default_response(GTK_DIALOG(widget),
                                  cancel_is_default ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);
  if (!cancel_is_default) gtk_widget_grab_focus(affirmative);
  // Without a parent the window manager places it like any window; with one, above it.
  if (owner == nullptr) gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);

  g_signal_connect_data(widget, "response", G_CALLBACK(on_response),
                        new DialogAnswer(std::move(answered)), free_answer, GConnectFlags{});
  // Also runs when the parent takes the dialog down. The handler holds a bare this, so this object
  // has to outlive its dialogs.
  g_signal_connect(widget, "destroy", G_CALLBACK(forget), this);
  open_.push_back(widget);
  gtk_window_present(GTK_WINDOW(widget));
}

void GtkDialogs::forget(GtkWidget* dialog, gpointer self) {
  auto& open = static_cast<GtkDialogs*>(self)->open_;
  std::erase(open, dialog);
}

void GtkDialogs::dismiss_all() {
  // Destroying a dialog frees its answer unanswered, which releases a waiting thread.
  auto open = open_;
  // Walks the copy, since each destroy runs forget, which erases from open_.
  for (GtkWidget* dialog : open) gtk_widget_destroy(dialog);
}

}  // namespace dovra::platform::gtk
