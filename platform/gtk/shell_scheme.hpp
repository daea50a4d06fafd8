#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/app_identity.hpp"

namespace dovra::platform::gtk {

// Serves the built-in pages under the built-in page scheme from the asset server. The scheme
// is secure (no mixed-content warnings) and CORS-enabled, so the splash page can probe the
// service and hand the window over to it.
void register_shell_scheme(WebKitWebContext* context, std::shared_ptr<const AppIdentity> identity);

}  // namespace dovra::platform::gtk
