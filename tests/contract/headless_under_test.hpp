#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/application.hpp"
#include "platform/headless/headless_backend.hpp"

namespace dovra::platform::contract {

// Headless windows report their events while the call that caused them runs.
struct HeadlessUnderTest {
  // A loop that runs until asked to exit, like a real one, at the run's scale factor.
  static std::unique_ptr<AppBackend> make_backend();
  static bool is_visible(const Window& window);
  // Asks the page in the window to invoke the command through the bridge it was given and
  // returns "ok:<json>" or "error:<text>"; nothing when the call never completes.
  static std::optional<std::string> invoke_from_page(const AppHandle& app, const Window& window,
                                                     const std::string& command);
  static bool wait_until(const std::function<bool()>& condition) { return condition(); }
  static void wait_shown(const Window&) {}
  static void close(const Window& window);
  static bool has_window_manager() { return true; }
};

using BackendUnderTest = HeadlessUnderTest;

}  // namespace dovra::platform::contract
