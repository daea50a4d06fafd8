#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace dovra::platform::gtk {

// The small bar above the page that finds text in it: typing searches, Enter goes to the
// next match, Shift+Enter to the previous one, Escape closes the bar.
class FindBar {
 public:
  explicit FindBar(WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // The bar, to be placed above the view; owned by its container once placed.
  GtkWidget* widget() const { return bar_; }
  bool is_open() const;
  // Opens the bar with the focus in its entry, the previous text selected.
  void open();
  void close();
  void next();
  void previous();

 private:
  struct Callbacks;
  void search();

  WebKitWebView* view_;
  WebKitFindController* finder_;
  GtkWidget* bar_;
  GtkWidget* entry_;
};

}  // namespace dovra::platform::gtk
