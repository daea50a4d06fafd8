/*
 * Checks the icon's pixel buffer against its dimensions, wraps it in a pixbuf and makes that GTK's
 * default window icon.
 */
#include "platform/gtk/window_icon.hpp"

#include <gtk/gtk.h>

#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {

void set_default_window_icon(const IconPixels& icon) {
  constexpr std::size_t kBytesPerPixel = 4;
  // Widened first so the product is computed in size_t; 16 by 16 pixels need 1024 bytes.
  const std::size_t expected = std::size_t{icon.width} * icon.height * kBytesPerPixel;
  if (expected == 0 || icon.rgba.size() != expected) return;

  glib::GBytesPtr pixels(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  auto pixbuf = glib::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * kBytesPerPixel)));
  gtk_window_set_default_icon(pixbuf.get());
}

}  // namespace dovra::platform::gtk
