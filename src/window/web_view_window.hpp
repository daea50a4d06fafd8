#pragma once

#include <string>

#include "platform/application.hpp"
#include "platform/window_description.hpp"

namespace dovra::window {

// A description of a shell window: the shell bridge in every top-level page, and the
// navigation, new-window and download handlers. The caller may still change its geometry.
platform::WindowDescription build_web_view_window(const platform::AppHandle& app, std::string label,
                                                  platform::WindowUrl url);

}  // namespace dovra::window
