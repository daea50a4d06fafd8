#pragma once

#include <string_view>

namespace dovra::platform::gtk {

// A native message dialog for a launch that ends before the shell's application exists
// ("Dovra is already running."). Waits until the user closes it; does nothing without a
// display.
void show_startup_notice(std::string_view title, std::string_view message);

}  // namespace dovra::platform::gtk
