#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/web_process_recovery.hpp"

namespace dovra::platform::gtk {

// Answers the end of the view's web process as the budget decides: logs it, and loads the
// page again or shows the crash page.
void recover_web_process(WebKitWebView* view, std::string_view label, ReloadBudget& budget,
                         WebKitWebProcessTerminationReason reason);

}  // namespace dovra::platform::gtk
