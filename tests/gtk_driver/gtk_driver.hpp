#pragma once

// Drives the GTK backend in tests: runs its main context, reaches into its windows and
// runs scripts in their pages. Shared by the contract suite and the GTK backend's tests.

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/window.hpp"

namespace dovra::platform::gtk::driver {

// Lets the main context run until the condition holds; false when it did not come true in
// time (a safety net against hanging, not a measurement).
bool pump_until(const std::function<bool()>& condition,
                std::chrono::seconds limit = std::chrono::seconds(30));
// Lets the main context run for a while, for things that must not happen.
void pump_for(std::chrono::milliseconds duration);
// Lets every request made so far reach the X server and every answer come back.
void settle();

// Main thread; the window must exist.
WebKitWebView* view_of(const Window& window);
GtkWindow* native_window_of(const Window& window);

// Delivers a key press with Control held to the window, as the keyboard would.
void press_control_key(GtkWindow* window, guint keyval);

// The view's URI, empty while it has none.
std::string uri_of(WebKitWebView* view);

// Evaluates the script in the page's main world and returns the result as text
// ("<error: ...>" when it threw, "<no answer>" when none came).
std::string evaluate(WebKitWebView* view, const std::string& script);
// Runs the function body with the arguments (a floating vardict, or null) and returns its
// result as text, the same way.
std::string call_function(WebKitWebView* view, const std::string& body, GVariant* arguments);

}  // namespace dovra::platform::gtk::driver
