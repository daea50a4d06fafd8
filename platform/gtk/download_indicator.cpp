/*
 * Builds the download bar below a window's content and keeps a line of widgets in it for each
 * download. with_download_bar leaves a weak reference to the list on the web view; DownloadLine
 * finds it there, adds a line and slides the bar open. The line widget owns its Row, and the
 * signal handlers get the line as their data and look the Row up from it. finished and failed turn
 * a running line into an ended one, and closing the last line folds the bar away.
 */
#include "platform/gtk/download_indicator.hpp"

#include <algorithm>
#include <functional>

#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {
namespace {

// The first key sits on the web view and leads to the list; the second sits on a line and leads to
// its Row.
constexpr const char* kBarKey = "dovra-download-bar";
constexpr const char* kRowKey = "dovra-download-row";
constexpr guint kRevealMs = 150;

using WidgetRef = glib::GWeakPtr<GtkWidget>;

std::string size_text(guint64 bytes) {
  glib::GCharPtr text(g_format_size(bytes));
  return text.get();
}

// What one line shows and does; owned by the line's widget.
struct Row {
  // A reference of the line's own, so the byte count can still be read after the download ended.
  glib::GObjectPtr<WebKitDownload> download;
  // May be null, which the Open and Show in Folder handlers check.
  std::shared_ptr<const WebViewHooks> hooks;
  std::filesystem::path path;  // once saved
  // The widgets from here on are borrowed: the parts belong to the line as their container and go
  // with it.
  GtkWidget* line = nullptr;
  GtkWidget* title = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* cancel = nullptr;
  GtkWidget* open = nullptr;
  GtkWidget* reveal = nullptr;
  GtkWidget* close = nullptr;
};

// The line must still carry its Row, as a missing one is not checked for here.
Row& row_of(gpointer line) {
  return *static_cast<Row*>(g_object_get_data(G_OBJECT(line), kRowKey));
}

// The label shortens a long text, so the tooltip carries the whole of it.
void set_title(Row& row, const std::string& text) {
  gtk_label_set_text(GTK_LABEL(row.title), text.c_str());
  gtk_widget_set_tooltip_text(row.title, text.c_str());
}

void show_progress(Row& row) {
  const guint64 received = webkit_download_get_received_data_length(row.download.get());
  WebKitURIResponse* response = webkit_download_get_response(row.download.get());
  // No response yet, or one that names no length, gives 0 and takes the branch without a fraction.
  const guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
  std::string status;
  if (total > 0) {
    // Capped because more bytes can arrive than the response announced: 50 of 200 gives 0.25,
    // while 210 of 200 gives 1.0 instead of 1.05.
    gtk_progress_bar_set_fraction(
        GTK_PROGRESS_BAR(row.progress),
        std::min(1.0, static_cast<double>(received) / static_cast<double>(total)));
    status = size_text(received) + " of " + size_text(total);
  } else {
    // Without a size only the bytes so far can be told.
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(row.progress));
    status = size_text(received);
  }
  gtk_label_set_text(GTK_LABEL(row.status), status.c_str());
}

// Shows the buttons of a download that ended: Open and Show in folder only once saved.
void show_end(Row& row, bool saved) {
  gtk_widget_hide(row.cancel);
  gtk_widget_hide(row.progress);
  gtk_widget_set_visible(row.open, saved);
  gtk_widget_set_visible(row.reveal, saved);
  gtk_widget_show(row.close);
}

// GTK returns a new list of the children, null when there are none. Only the list is freed here;
// the widgets stay with their container.
void hide_bar_when_empty(GtkWidget* list, GtkWidget* revealer) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(list));
  const bool empty = children == nullptr;
  g_list_free(children);
  if (empty) gtk_revealer_set_reveal_child(GTK_REVEALER(revealer), FALSE);
}

// Runs a file hook; a failure is told on the line while it is still there.
void hand_to_desktop(Row& row, const DownloadFileHook& hook, const char* failure) {
  // The path is empty until finished sets it, so nothing is handed over before the file is saved.
  if (!hook || row.path.empty()) return;
  // The hook may answer after the line was closed, so the callback holds it weakly; copies of the
  // callback share this one reference.
  auto line = std::make_shared<WidgetRef>(row.line);
  // The text is put together now, while the Row is certain to exist: for report.pdf it reads
  // "Could not open report.pdf".
  hook(row.path, [line, text = failure + row.path.filename().string()](Result<void> outcome) {
    if (outcome) return;
    auto alive = line->get();
    // Looks for the Row as well as the widget, since row_of would dereference null without it.
    if (!alive || !g_object_get_data(G_OBJECT(alive.get()), kRowKey)) return;
    gtk_label_set_text(GTK_LABEL(row_of(alive.get()).status), text.c_str());
  });
}

struct Callbacks {
  static void received(WebKitDownload*, guint64, gpointer line) { show_progress(row_of(line)); }
  static void cancel(GtkButton*, gpointer line) {
    // The line is left as it is here. It changes once the download's finished signal leads to
    // DownloadLine::failed.
    webkit_download_cancel(row_of(line).download.get());
  }
  static void open(GtkButton*, gpointer line) {
    auto& row = row_of(line);
    // Without hooks an empty function goes in, which hand_to_desktop ignores.
    hand_to_desktop(row, row.hooks ? row.hooks->open_download : DownloadFileHook{},
                    "Could not open ");
  }
  static void reveal(GtkButton*, gpointer line) {
    auto& row = row_of(line);
    hand_to_desktop(row, row.hooks ? row.hooks->reveal_download : DownloadFileHook{},
                    "Could not show ");
  }
  static void close(GtkButton*, gpointer line) {
    // The list and the revealer are looked up before the destroy, because afterwards the line has
    // no parent to find them from.
    GtkWidget* list = gtk_widget_get_parent(GTK_WIDGET(line));
    GtkWidget* revealer = list ? gtk_widget_get_ancestor(list, GTK_TYPE_REVEALER) : nullptr;
    gtk_widget_destroy(GTK_WIDGET(line));
    if (list && revealer) hide_bar_when_empty(list, revealer);
  }
  // The download may outlive the line: it stops telling the line anything.
  static void destroyed(GtkWidget* line, gpointer) {
    auto& row = row_of(line);
    // Finds the handlers by their data pointer, so this works only while new_line connects to the
    // download with the line itself as data.
    if (row.download) g_signal_handlers_disconnect_by_data(row.download.get(), line);
  }
};

// The line is both the box the button is packed into and the data its handler receives. An
// underscore in the label marks the mnemonic letter.
GtkWidget* button(const char* label, const char* name, GCallback clicked, GtkWidget* line) {
  GtkWidget* widget = gtk_button_new_with_mnemonic(label);
  gtk_widget_set_name(widget, name);
  gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
  // Keeps a click on the button from taking the keyboard focus away from the page.
  gtk_widget_set_can_focus(widget, FALSE);
  g_signal_connect(widget, "clicked", clicked, line);
  gtk_box_pack_start(GTK_BOX(line), widget, FALSE, FALSE, 0);
  return widget;
}

// Returns the line with a floating reference, which the box it is packed into takes over.
GtkWidget* new_line(WebKitDownload* download, const std::string& name,
                    std::shared_ptr<const WebViewHooks> hooks) {
  auto* row = new Row{.download = glib::GObjectPtr<WebKitDownload>::retain(download),
                      .hooks = std::move(hooks)};
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  row->line = line;
  gtk_widget_set_name(line, kDownloadRowName);
  g_object_set(line, "margin-start", 12, "margin-end", 6, "margin-top", 4, "margin-bottom", 4,
               nullptr);
  // From here the line owns the Row. The deleter runs when the widget is finalized, after its
  // destroy signal, so Callbacks::destroyed can still read the Row.
  g_object_set_data_full(G_OBJECT(line), kRowKey, row,
                         [](gpointer data) { delete static_cast<Row*>(data); });

  row->title = gtk_label_new(nullptr);
  gtk_widget_set_name(row->title, kDownloadTitleName);
  // Cut in the middle, so the start of a long name and its extension both stay readable.
  gtk_label_set_ellipsize(GTK_LABEL(row->title), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(row->title), 48);
  gtk_label_set_xalign(GTK_LABEL(row->title), 0);
  gtk_box_pack_start(GTK_BOX(line), row->title, FALSE, FALSE, 0);
  set_title(*row, name);

  row->progress = gtk_progress_bar_new();
  gtk_widget_set_name(row->progress, kDownloadProgressName);
  gtk_widget_set_valign(row->progress, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(row->progress, TRUE);
  gtk_box_pack_start(GTK_BOX(line), row->progress, TRUE, TRUE, 0);

  row->status = gtk_label_new(nullptr);
  gtk_widget_set_name(row->status, kDownloadStatusName);
  gtk_style_context_add_class(gtk_widget_get_style_context(row->status), "dim-label");
  gtk_box_pack_start(GTK_BOX(line), row->status, FALSE, FALSE, 0);

  row->cancel = button("_Cancel", kDownloadCancelName, G_CALLBACK(Callbacks::cancel), line);
  row->open = button("_Open", kDownloadOpenName, G_CALLBACK(Callbacks::open), line);
  row->reveal = button("Show in _Folder", kDownloadRevealName, G_CALLBACK(Callbacks::reveal), line);
  row->close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_name(row->close, kDownloadCloseName);
  gtk_widget_set_tooltip_text(row->close, "Close");
  gtk_button_set_relief(GTK_BUTTON(row->close), GTK_RELIEF_NONE);
  gtk_widget_set_valign(row->close, GTK_ALIGN_CENTER);
  gtk_widget_set_can_focus(row->close, FALSE);
  g_signal_connect(row->close, "clicked", G_CALLBACK(Callbacks::close), line);
  // Packed from the end, so it stays at the far edge when the progress bar, which fills the spare
  // width, is hidden.
  gtk_box_pack_end(GTK_BOX(line), row->close, FALSE, FALSE, 0);

  // Has to come before the hiding below, as it would show those buttons again. They wait for
  // show_end, so a running line offers Cancel alone.
  gtk_widget_show_all(line);
  gtk_widget_hide(row->open);
  gtk_widget_hide(row->reveal);
  gtk_widget_hide(row->close);
  // Fills in the status at once instead of leaving it blank until the first data signal.
  show_progress(*row);

  // The line is only data to this connection, so GObject does not drop it when the line goes; the
  // destroy handler below does that.
  g_signal_connect(download, "received-data", G_CALLBACK(Callbacks::received), line);
  g_signal_connect(line, "destroy", G_CALLBACK(Callbacks::destroyed), nullptr);
  return line;
}

}  // namespace

GtkWidget* with_download_bar(WebKitWebView* view, GtkWidget* content) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);

  // A revealer starts folded, so the bar takes no room until the first DownloadLine opens it.
  GtkWidget* revealer = gtk_revealer_new();
  gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
  gtk_revealer_set_transition_duration(GTK_REVEALER(revealer), kRevealMs);
  GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), "background");
  gtk_box_pack_start(GTK_BOX(frame), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE,
                     0);
  // The lines get a box of their own, so the separator does not count as a child when
  // hide_bar_when_empty looks for any.
  GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(frame), list, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(revealer), frame);
  gtk_box_pack_end(GTK_BOX(box), revealer, FALSE, FALSE, 0);
  // Only the bar's own parts: the content keeps what it hides, such as a closed find bar,
  // whose width would hold small windows wider.
  gtk_widget_show_all(revealer);
  gtk_widget_show(box);

  // Weak because the view does not own the list. The small holder is freed with the view, or when
  // the key is set again.
  g_object_set_data_full(G_OBJECT(view), kBarKey, new WidgetRef(list),
                         [](gpointer data) { delete static_cast<WidgetRef*>(data); });
  return box;
}

DownloadLine::DownloadLine(WebKitWebView* view, WebKitDownload* download, const std::string& name,
                           std::shared_ptr<const WebViewHooks> hooks) {
  // A null view, or one without a bar, leaves row_ empty, and finished and failed then return
  // early.
  auto* bar = view ? static_cast<WidgetRef*>(g_object_get_data(G_OBJECT(view), kBarKey)) : nullptr;
  // A strong reference, which keeps the list alive while the line is added.
  auto list = bar ? bar->get() : glib::GObjectPtr<GtkWidget>();
  if (!list) return;
  GtkWidget* line = new_line(download, name, std::move(hooks));
  gtk_box_pack_start(GTK_BOX(list.get()), line, FALSE, FALSE, 0);
  row_ = std::make_unique<glib::GWeakPtr<GtkWidget>>(line);
  if (GtkWidget* revealer = gtk_widget_get_ancestor(list.get(), GTK_TYPE_REVEALER)) {
    gtk_revealer_set_reveal_child(GTK_REVEALER(revealer), TRUE);
  }
}

DownloadLine::~DownloadLine() = default;

void DownloadLine::finished(const std::filesystem::path& path) {
  auto line = row_ ? row_->get() : glib::GObjectPtr<GtkWidget>();
  if (!line) return;
  auto& row = row_of(line.get());
  // Setting the path is what makes Open and Show in Folder work.
  row.path = path;
  set_title(row, path.filename().string());
  // The total is dropped at the end: "4.1 MB of 4.1 MB" becomes "4.1 MB".
  const guint64 received = webkit_download_get_received_data_length(row.download.get());
  gtk_label_set_text(GTK_LABEL(row.status), size_text(received).c_str());
  show_end(row, true);
}

void DownloadLine::failed(bool cancelled) {
  auto line = row_ ? row_->get() : glib::GObjectPtr<GtkWidget>();
  if (!line) return;
  auto& row = row_of(line.get());
  // Puts the outcome before the title already shown, so report.pdf becomes "Download failed:
  // report.pdf". A second call would add a second prefix.
  set_title(row, std::string(cancelled ? "Download cancelled: " : "Download failed: ") +
                     gtk_label_get_text(GTK_LABEL(row.title)));
  gtk_label_set_text(GTK_LABEL(row.status), "");
  show_end(row, false);
}

}  // namespace dovra::platform::gtk
