#pragma once

// gtest comes before any X11 header, whose None macro would break it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/application.hpp"

namespace dovra::platform::contract {

// Real windows under the run's X server, with a light window manager (openbox) started for
// the whole run, as on a desktop: events arrive while the main loop runs.
struct GtkUnderTest {
  // Each backend gets website-data folders of its own under a temporary home.
  static std::unique_ptr<AppBackend> make_backend();
  static bool is_visible(const Window& window);
  // Runs the command through the page's bridge and waits for the answer while the main
  // context runs: "ok:<json>" or "error:<text>".
  static std::optional<std::string> invoke_from_page(const AppHandle& app, const Window& window,
                                                     const std::string& command);
  static bool wait_until(const std::function<bool()>& condition);
  static void wait_shown(const Window& window);
  static void close(const Window& window);
  static bool has_window_manager();
};

using BackendUnderTest = GtkUnderTest;

}  // namespace dovra::platform::contract
