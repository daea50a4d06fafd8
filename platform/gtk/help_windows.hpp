#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace dovra::platform::gtk {

// The About window: the product, its version and the address of the service it shows.
void show_about(GtkWindow* parent, std::string_view product_name, std::string_view version,
                std::string_view service_address);

// The Keyboard Shortcuts window listing the shell's keys.
void show_shortcuts(GtkWindow* parent);

}  // namespace dovra::platform::gtk
