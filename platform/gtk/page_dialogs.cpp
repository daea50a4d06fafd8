#include "platform/gtk/page_dialogs.hpp"

#include "platform/gtk/window_modal.hpp"

namespace dovra::platform::gtk {
namespace {

// Longer messages are cut: a page could otherwise fill the screen with one.
constexpr std::size_t kMaxMessageBytes = 2000;

std::string_view or_empty(const char* text) { return text ? text : ""; }

// The page's dialog, held until the person answers or the window goes.
struct OpenDialog {
  explicit OpenDialog(WebKitScriptDialog* held) : dialog(webkit_script_dialog_ref(held)) {}
  ~OpenDialog() {
    // Releases the waiting page; an unanswered dialog counts as cancelled.
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  }
  OpenDialog(const OpenDialog&) = delete;
  OpenDialog& operator=(const OpenDialog&) = delete;

  WebKitScriptDialog* dialog;
  GtkWidget* entry = nullptr;
};

void on_response(GtkDialog* widget, gint response, gpointer data) {
  auto& open = *static_cast<OpenDialog*>(data);
  const bool accepted = response == GTK_RESPONSE_ACCEPT;
  switch (webkit_script_dialog_get_dialog_type(open.dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(open.dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Without a text the prompt answers null, as when cancelled.
      if (accepted) {
        webkit_script_dialog_prompt_set_text(open.dialog,
                                             gtk_entry_get_text(GTK_ENTRY(open.entry)));
      }
      break;
  }
  gtk_widget_destroy(GTK_WIDGET(widget));
}

void on_destroy(GtkWidget*, gpointer data) { delete static_cast<OpenDialog*>(data); }

GtkWidget* new_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, const std::string& title) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  // The leave-page question is the shell's own: pages no longer word it themselves.
  const std::string text =
      leaving ? "Leave this page? Changes you made may not be saved."
              : page_dialog_text(or_empty(webkit_script_dialog_get_message(dialog)));
  GtkWidget* widget =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_OTHER,
                             GTK_BUTTONS_NONE, "%s", text.c_str());
  // Blocks its page's window only: a page must not hold up the app's other windows.
  make_modal_to_parent(GTK_WINDOW(widget), parent);
  gtk_window_set_title(GTK_WINDOW(widget), title.c_str());
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(widget), leaving ? "Stay" : "Cancel", GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(widget), leaving ? "Leave" : "OK", GTK_RESPONSE_ACCEPT);
  // Return stays on the page: leaving could lose the person's work.
  gtk_dialog_set_default_response(GTK_DIALOG(widget),
                                  leaving ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);
  return widget;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  const auto& title = *static_cast<const std::string*>(data);
  GtkWidget* widget = new_dialog(view, dialog, title);
  auto* open = new OpenDialog(dialog);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    const std::string initial(or_empty(webkit_script_dialog_prompt_get_default_text(dialog)));
    gtk_entry_set_text(GTK_ENTRY(open->entry), initial.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget));
    gtk_box_pack_end(GTK_BOX(area), open->entry, FALSE, FALSE, 0);
    gtk_widget_show(open->entry);
    gtk_widget_grab_focus(open->entry);
  }
  g_signal_connect(widget, "response", G_CALLBACK(on_response), open);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), open);
  gtk_window_present(GTK_WINDOW(widget));
  return TRUE;
}

void free_title(gpointer data, GClosure*) { delete static_cast<std::string*>(data); }

}  // namespace

std::string page_dialog_text(std::string_view message) {
  if (message.size() <= kMaxMessageBytes) return std::string(message);
  const char* start = message.data();
  const char* cut = start + kMaxMessageBytes;
  // Back to the start of the character the limit falls in.
  while (cut > start && (static_cast<unsigned char>(*cut) & 0xC0) == 0x80) --cut;
  return std::string(start, cut) + "…";
}

void connect_page_dialogs(WebKitWebView* view, std::string title) {
  g_signal_connect_data(view, "script-dialog", G_CALLBACK(on_script_dialog),
                        new std::string(std::move(title)), free_title, GConnectFlags{});
}

}  // namespace dovra::platform::gtk
