#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/application.hpp"
#include "tests/gtk_driver/gtk_driver.hpp"

namespace dovra::platform::gtk::testing {

// The one GTK application of the test process (one web context per process, as in the
// shell), initialised on the main thread with the built-in configuration. Its website data
// and Downloads folder live in a temporary home folder.
Application& application();
AppHandle app();
const std::filesystem::path& home_folder();

using driver::evaluate;
using driver::native_window_of;
using driver::press_control_key;
using driver::pump_for;
using driver::pump_until;
using driver::uri_of;
using driver::view_of;

// Waits until the script evaluates to "true".
bool wait_for_page(WebKitWebView* view, const std::string& condition);

// Where the pages' command requests go (nowhere while empty).
CommandHandler& command_handler();

// Builds a window on the test application.
Result<Window> build(WindowDescription description);

// Destroys the native windows with these labels that still exist, for a test's clean-up.
void destroy_windows(const std::vector<std::string>& labels);

// A description with no hooks, for a window on the given URL that stays hidden.
WindowDescription hidden_window(std::string label, WindowUrl url);

}  // namespace dovra::platform::gtk::testing
