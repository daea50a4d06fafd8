#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/application.hpp"
#include "platform/headless/headless_backend.hpp"

namespace dovra::platform::contract {

struct HeadlessUnderTest {
  // A loop that runs until asked to exit, like a real one.
  static std::unique_ptr<AppBackend> make_backend();
  static bool is_visible(const Window& window);
  // Asks the page in the window to invoke the command through the bridge it was given and
  // returns "ok:<json>" or "error:<text>"; nothing when the call never completes.
  static std::optional<std::string> invoke_from_page(const AppHandle& app, const Window& window,
                                                     const std::string& command);
};

using BackendUnderTest = HeadlessUnderTest;

}  // namespace dovra::platform::contract
