#pragma once

#include <gtk/gtk.h>

namespace dovra::platform::gtk {

// The zoom level shown for a moment over the top of the page after a change ("110 %"). It
// takes no clicks and never the focus, and fades out by itself.
class ZoomIndicator {
 public:
  ZoomIndicator();
  ~ZoomIndicator();
  ZoomIndicator(const ZoomIndicator&) = delete;
  ZoomIndicator& operator=(const ZoomIndicator&) = delete;

  // To be laid over the page, passing clicks through; owned by its container once placed.
  GtkWidget* widget() const { return revealer_; }
  void show(double level);

 private:
  static gboolean fade(gpointer self);

  GtkWidget* revealer_;
  GtkWidget* label_;
  guint fade_source_ = 0;
};

}  // namespace dovra::platform::gtk
