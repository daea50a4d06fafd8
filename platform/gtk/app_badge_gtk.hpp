#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/presence/app_badge.hpp"

namespace dovra::platform::gtk {

using BadgeSink = std::function<void(const presence::Badge&)>;

// Gives the top-level pages of service_origin navigator.setAppBadge and clearAppBadge (pages
// of other origins do not get them). A call reaches the shell through a script world of its
// own, which adds the sending document's URL and origin; the shell checks both against
// service_origin again and checks the value before the sink gets it.
void connect_app_badge(WebKitUserContentManager* manager, std::string service_origin,
                       BadgeSink sink);

}  // namespace dovra::platform::gtk
