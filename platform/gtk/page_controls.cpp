/*
 * Turns keys, mouse buttons and the wheel into actions on one web view, and builds the box that
 * holds the view with its find bar and zoom indicator. Keys arrive through handle_key(), while
 * buttons and the wheel come from signals connected in the constructor. Keys and buttons become a
 * PageCommand and meet in run(); the wheel goes straight to step_zoom(), which run() uses as well.
 * Committed loads supply the address that reload() uses for an empty page when the options gave
 * none.
 */
#include "platform/gtk/page_controls.hpp"

#include <string_view>

#include "platform/gtk/context_menu.hpp"
#include "platform/gtk/page_dialogs.hpp"

namespace dovra::platform::gtk {
namespace {

bool is_empty_page(const char* uri) {
  return uri == nullptr || *uri == '\0' || std::string_view(uri) == "about:blank";
}

}  // namespace

struct PageControls::Callbacks {
  static PageControls& self(gpointer data) { return *static_cast<PageControls*>(data); }

  static gboolean scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    // Control must be the only modifier, so Control with Shift is left to the page. The mask
    // leaves out Caps Lock and Num Lock, which would otherwise stop the zoom.
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
    auto& controls = self(data);
    double steps = 0;
    switch (event->direction) {
      case GDK_SCROLL_UP:
        steps = -1;
        break;
      case GDK_SCROLL_DOWN:
        steps = 1;
        break;
      case GDK_SCROLL_SMOOTH:
        // Smooth scrolling reports fractions with the same sign as above, negative for up. One
        // event can therefore yield no step, or several.
        steps = event->delta_y;
        break;
      default:
        // Sideways scrolling with Control held is swallowed without zooming.
        return TRUE;
    }
    for (auto step : controls.wheel_.scrolled(steps)) controls.step_zoom(step);
    return TRUE;
  }

  static gboolean button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    // GDK reports a double click as an extra event besides its two presses; skipping it keeps the
    // command from running a third time.
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    auto command = page_command_for_button(event->button);
    if (!command) return FALSE;
    self(data).run(*command);
    return TRUE;
  }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) self(data).on_load_committed();
  }
};

// The find bar reads options_, which is declared before it and so is already set. The initial zoom
// is applied directly, without a call to on_zoom_changed.
PageControls::PageControls(WebKitWebView* view, Options options)
    : view_(view),
      options_(std::move(options)),
      box_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)),
      find_bar_(std::make_unique<FindBar>(view, options_.last_find_term)) {
  GtkWidget* page = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(page), GTK_WIDGET(view_));
  gtk_overlay_add_overlay(GTK_OVERLAY(page), zoom_indicator_.widget());
  // Lets the pointer reach the page beneath the indicator.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(page), zoom_indicator_.widget(), TRUE);
  gtk_box_pack_start(GTK_BOX(box_), find_bar_->widget(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box_), page, TRUE, TRUE, 0);
  gtk_widget_show(page);
  gtk_widget_show(box_);

  webkit_web_view_set_zoom_level(view_, view_settings::valid_zoom_or_default(options_.zoom));
  g_signal_connect(view_, "scroll-event", G_CALLBACK(Callbacks::scroll), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(Callbacks::button_press), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Callbacks::load_changed), this);
  trim_context_menu(view_);
  connect_page_dialogs(view_, options_.dialog_title);
}

// The handlers hold a plain pointer to this object. The view must still exist here, as no
// reference to it is taken.
PageControls::~PageControls() { g_signal_handlers_disconnect_by_data(view_, this); }

bool PageControls::handle_key(const GdkEventKey& event) {
  // Escape is taken only while the find bar is open; otherwise it is looked up like any other key.
  if (event.keyval == GDK_KEY_Escape && find_bar_->is_open()) {
    find_bar_->close();
    return true;
  }
  auto command = page_command_for_key(event.keyval, static_cast<GdkModifierType>(event.state));
  if (!command) return false;
  run(*command);
  return true;
}

void PageControls::run(PageCommand command) {
  switch (command) {
    case PageCommand::reload:
      return reload(false);
    case PageCommand::hard_reload:
      return reload(true);
    case PageCommand::back:
      if (webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
      return;
    case PageCommand::forward:
      if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
      return;
    case PageCommand::zoom_in:
      return step_zoom(view_settings::ZoomStep::in);
    case PageCommand::zoom_out:
      return step_zoom(view_settings::ZoomStep::out);
    case PageCommand::zoom_reset:
      return step_zoom(view_settings::ZoomStep::reset);
    case PageCommand::find:
      return find_bar_->open();
    case PageCommand::find_next:
      return find_bar_->next();
    case PageCommand::find_previous:
      return find_bar_->previous();
    case PageCommand::print:
      return print();
  }
}

void PageControls::reload(bool bypass_cache) {
  // Reloading an empty page would keep the window empty; a person pressing reload there
  // wants the window's page back.
  if (is_empty_page(webkit_web_view_get_uri(view_))) {
    // Without a home address there is nothing to load, and the page stays empty.
    if (!options_.home_uri.empty()) webkit_web_view_load_uri(view_, options_.home_uri.c_str());
    return;
  }
  if (bypass_cache) {
    webkit_web_view_reload_bypass_cache(view_);
  } else {
    webkit_web_view_reload(view_);
  }
}

void PageControls::step_zoom(view_settings::ZoomStep step) {
  const double current = webkit_web_view_get_zoom_level(view_);
  const double level = view_settings::zoom_after(step, current);
  // Shown at the ends of the range too, where the level stays.
  zoom_indicator_.show(level);
  // At an end of the range nothing is set and on_zoom_changed is not called. Otherwise the view
  // has the new level before the callback runs.
  if (!view_settings::zoom_differs(level, current)) return;
  webkit_web_view_set_zoom_level(view_, level);
  if (options_.on_zoom_changed) options_.on_zoom_changed(level);
}

void PageControls::print() {
  auto* operation = webkit_print_operation_new(view_);
  // For a view outside a window this returns its topmost ancestor, hence the type check before it
  // serves as the dialog's parent.
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  // The system's print dialog; the printing itself goes on in the background.
  webkit_print_operation_run_dialog(operation,
                                    GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
  g_object_unref(operation);
}

void PageControls::on_load_committed() {
  const char* uri = webkit_web_view_get_uri(view_);
  // Only the first page that is not empty is kept: after about:blank, page A and page B, home is
  // A. An address given in the options is never replaced.
  if (options_.home_uri.empty() && !is_empty_page(uri)) options_.home_uri = uri;
}

}  // namespace dovra::platform::gtk
