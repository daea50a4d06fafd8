#pragma once

#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.hpp"

namespace dovra::platform::gtk {

// The engine settings every web view of the process shares.
GObjectPtr<WebKitSettings> make_web_settings();

}  // namespace dovra::platform::gtk
