#include "platform/gtk/find_bar.hpp"

#include <string_view>

namespace dovra::platform::gtk {
namespace {

constexpr guint32 kFindOptions =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// Enough to highlight every match a person would look through.
constexpr guint kMaxMatches = 1000;

void set_error(GtkWidget* entry, bool error) {
  GtkStyleContext* style = gtk_widget_get_style_context(entry);
  if (error) {
    gtk_style_context_add_class(style, "error");
  } else {
    gtk_style_context_remove_class(style, "error");
  }
}

}  // namespace

struct FindBar::Callbacks {
  static FindBar& self(gpointer data) { return *static_cast<FindBar*>(data); }
  static void changed(GtkSearchEntry*, gpointer data) { self(data).search(); }
  static void activate(GtkEntry*, gpointer data) { self(data).next(); }
  static void next_match(GtkSearchEntry*, gpointer data) { self(data).next(); }
  static void previous_match(GtkSearchEntry*, gpointer data) { self(data).previous(); }
  static void stop(GtkSearchEntry*, gpointer data) { self(data).close(); }
  // The bar's own close button and Escape end the search mode without asking.
  static void mode_changed(GObject* bar, GParamSpec*, gpointer data) {
    if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar))) self(data).close();
  }
  static gboolean key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
    if (enter && (event->state & GDK_SHIFT_MASK)) {
      self(data).previous();
      return TRUE;
    }
    return FALSE;
  }
  static void found(WebKitFindController*, guint, gpointer data) { self(data).found(); }
  static void not_found(WebKitFindController*, gpointer data) { self(data).not_found(); }
  static void counted(WebKitFindController*, guint total, gpointer data) {
    self(data).counted(total);
  }
  // The bar puts the cursor at the end once it has slid in; the term stays selected unless
  // the person has typed meanwhile.
  static void revealed(GObject* revealer, GParamSpec*, gpointer data) {
    auto& bar = self(data);
    if (gtk_revealer_get_child_revealed(GTK_REVEALER(revealer)) &&
        bar.opened_with_ == gtk_entry_get_text(GTK_ENTRY(bar.entry_))) {
      gtk_editable_select_region(GTK_EDITABLE(bar.entry_), 0, -1);
    }
  }
};

FindBar::FindBar(WebKitWebView* view, std::shared_ptr<std::string> last_term)
    : view_(view),
      finder_(webkit_web_view_get_find_controller(view)),
      last_term_(last_term ? std::move(last_term) : std::make_shared<std::string>()),
      bar_(gtk_search_bar_new()),
      entry_(gtk_search_entry_new()),
      count_(gtk_label_new("")) {
  // Held until the bar has let go of their signals, whatever the window does first.
  g_object_ref_sink(bar_);
  g_object_ref_sink(entry_);
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 32);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Find in page");
  gtk_widget_set_name(count_, "find-count");
  gtk_style_context_add_class(gtk_widget_get_style_context(count_), "dim-label");
  // Wide enough for "999 of 1000+", so the entry does not move while counting.
  gtk_label_set_width_chars(GTK_LABEL(count_), 12);
  gtk_label_set_xalign(GTK_LABEL(count_), 0);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_pack_start(GTK_BOX(row), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), count_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar_), row);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_ENTRY(entry_));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);
  // Shown only while open: a hidden bar's width would still hold small windows wider.
  gtk_widget_show_all(row);

  g_signal_connect(entry_, "search-changed", G_CALLBACK(Callbacks::changed), this);
  g_signal_connect(entry_, "activate", G_CALLBACK(Callbacks::activate), this);
  g_signal_connect(entry_, "next-match", G_CALLBACK(Callbacks::next_match), this);
  g_signal_connect(entry_, "previous-match", G_CALLBACK(Callbacks::previous_match), this);
  g_signal_connect(entry_, "stop-search", G_CALLBACK(Callbacks::stop), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(Callbacks::key_press), this);
  g_signal_connect(bar_, "notify::search-mode-enabled", G_CALLBACK(Callbacks::mode_changed), this);
  g_signal_connect(finder_, "found-text", G_CALLBACK(Callbacks::found), this);
  g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(Callbacks::not_found), this);
  g_signal_connect(finder_, "counted-matches", G_CALLBACK(Callbacks::counted), this);
  // Held like the others: the window may destroy the bar first.
  revealer_ = gtk_bin_get_child(GTK_BIN(bar_));
  if (GTK_IS_REVEALER(revealer_)) {
    g_object_ref(revealer_);
    g_signal_connect(revealer_, "notify::child-revealed", G_CALLBACK(Callbacks::revealed), this);
  } else {
    revealer_ = nullptr;
  }
}

FindBar::~FindBar() {
  g_signal_handlers_disconnect_by_data(entry_, this);
  g_signal_handlers_disconnect_by_data(bar_, this);
  g_signal_handlers_disconnect_by_data(finder_, this);
  if (revealer_) {
    g_signal_handlers_disconnect_by_data(revealer_, this);
    g_object_unref(revealer_);
  }
  g_object_unref(entry_);
  g_object_unref(bar_);
}

bool FindBar::is_open() const {
  return gtk_widget_get_visible(bar_) && gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_));
}

void FindBar::open() {
  gtk_widget_show(bar_);
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_widget_grab_focus(entry_);
  if (!last_term_->empty() && *last_term_ != gtk_entry_get_text(GTK_ENTRY(entry_))) {
    gtk_entry_set_text(GTK_ENTRY(entry_), last_term_->c_str());
  }
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
  opened_with_ = gtk_entry_get_text(GTK_ENTRY(entry_));
  search();
}

void FindBar::close() {
  if (!gtk_widget_get_visible(bar_)) return;
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE);
  gtk_widget_hide(bar_);
  webkit_find_controller_search_finish(finder_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::search() {
  const std::string_view text = gtk_entry_get_text(GTK_ENTRY(entry_));
  step_ = Step::first;
  current_ = 0;
  total_ = 0;
  if (text.empty()) {
    webkit_find_controller_search_finish(finder_);
    set_error(entry_, false);
    show_count();
    return;
  }
  *last_term_ = text;
  webkit_find_controller_search(finder_, text.data(), kFindOptions, kMaxMatches);
  webkit_find_controller_count_matches(finder_, text.data(), kFindOptions, kMaxMatches);
}

void FindBar::next() { step(Step::forward); }

void FindBar::previous() { step(Step::backward); }

void FindBar::step(Step way) {
  if (!is_open()) return open();
  if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) return;
  step_ = way;
  if (way == Step::forward) {
    webkit_find_controller_search_next(finder_);
  } else {
    webkit_find_controller_search_previous(finder_);
  }
}

void FindBar::found() {
  set_error(entry_, false);
  // The engine does not say which match it selected; the bar follows its steps, which wrap
  // around at either end.
  switch (step_) {
    case Step::first:
      current_ = 1;
      break;
    case Step::forward:
      current_ = total_ > 0 && current_ >= total_ ? 1 : current_ + 1;
      break;
    case Step::backward:
      current_ = current_ <= 1 ? total_ : current_ - 1;
      break;
  }
  show_count();
}

void FindBar::not_found() {
  current_ = 0;
  total_ = 0;
  const bool searching = gtk_entry_get_text_length(GTK_ENTRY(entry_)) > 0;
  set_error(entry_, searching);
  gtk_label_set_text(GTK_LABEL(count_), searching ? "No matches" : "");
}

void FindBar::counted(guint total) {
  if (total == 0) return not_found();
  total_ = total;
  if (current_ > total_) current_ = total_;
  show_count();
}

void FindBar::show_count() {
  std::string text;
  // Nothing until both the count and the current match are known.
  if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0 || total_ == 0 || current_ == 0) {
    text = "";
  } else if (total_ > kMaxMatches) {
    // The engine stops counting at the limit, so the place among them is not known either.
    text = std::to_string(kMaxMatches) + "+ matches";
  } else {
    text = std::to_string(current_) + " of " + std::to_string(total_);
  }
  gtk_label_set_text(GTK_LABEL(count_), text.c_str());
}

}  // namespace dovra::platform::gtk
