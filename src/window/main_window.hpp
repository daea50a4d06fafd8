#pragma once

#include "platform/application.hpp"

namespace dovra::window {

inline constexpr std::string_view kMainWindowLabel = "main";

// Builds the main window on the splash page and shows it; closing it only hides it.
Result<platform::Window> create_main_window(const platform::AppHandle& app);

// Shows, unminimizes and focuses the main window, building it first if there is none.
void show_main_window(const platform::AppHandle& app);

}  // namespace dovra::window
