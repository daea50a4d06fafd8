#include "platform/gtk/zoom_indicator.hpp"

#include <cmath>
#include <string>

namespace dovra::platform::gtk {
namespace {

// Long enough to read, short enough not to stand in the way.
constexpr guint kShownMilliseconds = 1500;

}  // namespace

ZoomIndicator::ZoomIndicator() : revealer_(gtk_revealer_new()), label_(gtk_label_new("")) {
  // Held until the timer is gone, whatever the window does first.
  g_object_ref_sink(revealer_);
  gtk_revealer_set_transition_type(GTK_REVEALER(revealer_), GTK_REVEALER_TRANSITION_TYPE_CROSSFADE);
  gtk_widget_set_halign(revealer_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(revealer_, GTK_ALIGN_START);
  gtk_widget_set_margin_top(revealer_, 16);
  gtk_widget_set_name(label_, "zoom-level");
  // The theme's look for short notices laid over content.
  GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), "app-notification");
  gtk_container_add(GTK_CONTAINER(frame), label_);
  gtk_container_add(GTK_CONTAINER(revealer_), frame);
  gtk_widget_show_all(revealer_);
}

ZoomIndicator::~ZoomIndicator() {
  if (fade_source_ != 0) g_source_remove(fade_source_);
  g_object_unref(revealer_);
}

void ZoomIndicator::show(double level) {
  const std::string text = std::to_string(std::lround(level * 100)) + " %";
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), TRUE);
  // Each change starts the time again, so stepping through levels keeps it up.
  if (fade_source_ != 0) g_source_remove(fade_source_);
  fade_source_ = g_timeout_add(kShownMilliseconds, fade, this);
}

gboolean ZoomIndicator::fade(gpointer self) {
  auto& indicator = *static_cast<ZoomIndicator*>(self);
  indicator.fade_source_ = 0;
  gtk_revealer_set_reveal_child(GTK_REVEALER(indicator.revealer_), FALSE);
  return G_SOURCE_REMOVE;
}

}  // namespace dovra::platform::gtk
