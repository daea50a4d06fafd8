#pragma once

#include "platform/app_identity.hpp"

namespace dovra::platform::gtk {

// Makes the built-in RGBA icon the icon of every window; an icon whose pixels do not match
// its size is left out.
void set_default_window_icon(const IconPixels& icon);

}  // namespace dovra::platform::gtk
