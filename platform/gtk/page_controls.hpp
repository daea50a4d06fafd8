#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/find_bar.hpp"
#include "platform/gtk/page_keys.hpp"
#include "platform/gtk/zoom_indicator.hpp"
#include "platform/services/view_settings/zoom_steps.hpp"

namespace dovra::platform::gtk {

// What a person expects of a window showing a web page: reload, back and forward, zoom, find
// and print, from the keyboard, the mouse and the context menu. Every navigation these start
// goes through the view's navigation policy like any other.
class PageControls {
 public:
  struct Options {
    // Where reload goes when the window shows an empty page (about:blank): the window's first
    // page. Empty: the first page the window shows other than an empty one.
    std::string home_uri;
    double zoom = 1.0;
    // Told every zoom change the user makes; may be empty.
    std::function<void(double)> on_zoom_changed;
    // The title of the page's alert, confirm and prompt dialogs.
    std::string dialog_title;
    // The find bar's last term, shared with other windows; none keeps it to this window.
    std::shared_ptr<std::string> last_find_term;
  };

  PageControls(WebKitWebView* view, Options options);
  ~PageControls();
  PageControls(const PageControls&) = delete;
  PageControls& operator=(const PageControls&) = delete;

  // The find bar above the view, and the zoom level over it; to be put in the window in place
  // of the view.
  GtkWidget* widget() const { return box_; }
  // The window's key presses, before the page sees them; true when one was handled.
  bool handle_key(const GdkEventKey& event);
  void run(PageCommand command);

 private:
  struct Callbacks;
  void reload(bool bypass_cache);
  void step_zoom(view_settings::ZoomStep step);
  void print();
  void on_load_committed();

  WebKitWebView* view_;
  Options options_;
  GtkWidget* box_;
  std::unique_ptr<FindBar> find_bar_;
  ZoomIndicator zoom_indicator_;
  view_settings::WheelZoom wheel_;
};

}  // namespace dovra::platform::gtk
