/*
 * Brings the main window forward, then loads a URL in it. The window is looked up again because
 * show_main_window returns nothing to tell success from failure.
 */
#include "src/window/main_window_navigation.hpp"

#include "src/window/main_window.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::window {

void navigate_main_window(const platform::AppHandle& app, const url::Url& page) {
  show_main_window(app);
  auto window = app.get_window(kMainWindowLabel);
  if (!window) return;
  if (auto loaded = window->load_url(page); !loaded) {
    log::write(log::Level::error, log::target::window,
               "could not navigate the main window: " + loaded.error().message);
  }
}

}  // namespace dovra::window
