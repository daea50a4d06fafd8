#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace dovra::platform::gtk {

// The page's alert, confirm, prompt and leave-page dialogs, titled with the product's name
// rather than the page's address. Each is modal for its window only and answered without a
// nested main loop.
void connect_page_dialogs(WebKitWebView* view, std::string title);

// The page's message as a dialog shows it: cut to a readable length on a character boundary.
std::string page_dialog_text(std::string_view message);

}  // namespace dovra::platform::gtk
