#pragma once

#include <webkit2/webkit2.h>

#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {

// The engine settings every web view of the process shares.
glib::GObjectPtr<WebKitSettings> make_web_settings();

}  // namespace dovra::platform::gtk
