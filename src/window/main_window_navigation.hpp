#pragma once

#include "platform/application.hpp"
#include "support/url/url.hpp"

namespace dovra::window {

// Brings the main window forward (building it if needed) and has it load the page. A main
// window that cannot be had has been logged already; a refused load is logged here.
void navigate_main_window(const platform::AppHandle& app, const url::Url& page);

}  // namespace dovra::window
