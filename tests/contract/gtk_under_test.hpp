#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/application.hpp"

namespace dovra::platform::contract {

struct GtkUnderTest {
  // Each backend gets website-data folders of its own under a temporary home.
  static std::unique_ptr<AppBackend> make_backend();
  static bool is_visible(const Window& window);
  // Runs the command through the page's bridge and waits for the answer while the main
  // context runs: "ok:<json>" or "error:<text>".
  static std::optional<std::string> invoke_from_page(const AppHandle& app, const Window& window,
                                                     const std::string& command);
};

using BackendUnderTest = GtkUnderTest;

}  // namespace dovra::platform::contract
