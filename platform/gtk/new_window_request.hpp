#pragma once

#include <webkit2/webkit2.h>

#include "platform/types.hpp"
#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {

// The web view that asked for a new window. The new window's view is created related to
// it, which gives the new page its web process, context and settings.
struct WebViewNewWindowRequest final : NewWindowRequest {
  explicit WebViewNewWindowRequest(WebKitWebView* requesting_view)
      : view(glib::GObjectPtr<WebKitWebView>::retain(requesting_view)) {}
  glib::GObjectPtr<WebKitWebView> view;
};

}  // namespace dovra::platform::gtk
