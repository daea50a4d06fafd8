#include "platform/gtk/zoom_indicator.hpp"

#include <cmath>
#include <string>

namespace dovra::platform::gtk {
namespace {

// Long enough to read, short enough not to stand in the way.
constexpr guint kShownMilliseconds = 1500;
constexpr char kLook[] =
    "box { background-color: rgba(28, 28, 30, 0.85); border-radius: 8px; padding: 6px 16px; }"
    "label { color: #ffffff; font-weight: bold; font-size: 120%; }";

}  // namespace

ZoomIndicator::ZoomIndicator() : revealer_(gtk_revealer_new()), label_(gtk_label_new("")) {
  // Held until the timer is gone, whatever the window does first.
  g_object_ref_sink(revealer_);
  gtk_revealer_set_transition_type(GTK_REVEALER(revealer_), GTK_REVEALER_TRANSITION_TYPE_CROSSFADE);
  gtk_widget_set_halign(revealer_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(revealer_, GTK_ALIGN_START);
  gtk_widget_set_margin_top(revealer_, 16);
  gtk_widget_set_name(label_, "zoom-level");
  // A dark rounded badge that reads on any page, light or dark; its look is its own.
  GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkCssProvider* look = gtk_css_provider_new();
  gtk_css_provider_load_from_data(look, kLook, -1, nullptr);
  for (GtkWidget* widget : {frame, label_}) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(look),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(look);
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
