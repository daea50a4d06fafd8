#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/application.hpp"

namespace dovra::platform::gtk::testing {

// The one GTK application of the test process (one web context per process, as in the
// shell), initialised on the main thread with the built-in configuration. Its website data
// and Downloads folder live in a temporary home folder.
AppBackend& backend();
const std::filesystem::path& home_folder();

// Lets the main context run until the condition holds; false when it did not come true in
// time (a safety net against hanging, not a measurement).
bool pump_until(const std::function<bool()>& condition,
                std::chrono::seconds limit = std::chrono::seconds(30));
// Lets the main context run for a while, for things that must not happen.
void pump_for(std::chrono::milliseconds duration);

WebKitWebView* view_of(const Window& window);
GtkWindow* native_window_of(const Window& window);

// Delivers a key press with Control held to the window, as the keyboard would.
void press_control_key(GtkWindow* window, guint keyval);

// The view's URI, empty while it has none.
std::string uri_of(WebKitWebView* view);

// Evaluates the script in the page's main world and returns the result as text
// ("<error: ...>" when it threw).
std::string evaluate(WebKitWebView* view, const std::string& script);
// Waits until the script evaluates to "true".
bool wait_for_page(WebKitWebView* view, const std::string& condition);

// Where the pages' command requests go (nowhere while empty).
CommandHandler& command_handler();

// Builds a window on the test application (the backend needs no application handle).
Result<Window> build(WindowDescription description);

// A description with no hooks, for a window on the given URL that stays hidden.
WindowDescription hidden_window(std::string label, WindowUrl url);

}  // namespace dovra::platform::gtk::testing
