/*
 * Builds the main window, shows it, and turns later close requests into hiding. Since a closed
 * window is only hidden, show_main_window can find it again by its label and bring it back; it
 * builds one only when that lookup fails. create_main_window returns its errors, while
 * show_main_window logs them.
 */
#include "src/window/main_window.hpp"

#include "src/window/web_view_window.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::window {

Result<platform::Window> create_main_window(const platform::AppHandle& app) {
  auto description = build_web_view_window(app, std::string(kMainWindowLabel),
                                           platform::BuiltinPage{"index.html"});
  description.inner_size = platform::LogicalSize{1280, 832};
  description.min_inner_size = platform::LogicalSize{800, 560};
  // Built hidden, so the window appears only through show() below, whose failure goes back to the
  // caller.
  description.visible = false;

  auto built = app.build_window(std::move(description));
  if (!built) return built.error();
  platform::Window window = *built;
  if (auto shown = window.show(); !shown) return shown.error();

  // Closing the main window keeps the shell and the page; it comes back as it was. The
  // platform may tell the user that the shell runs on.
  (void)window.on_window_event([window, app](platform::WindowEvent& event) {
    if (event.kind() != platform::WindowEvent::Kind::close_requested) return;
    // The close is cancelled before hiding, so a failed hide leaves the window open, and the
    // platform is told only after a successful one.
    event.prevent_close();
    if (window.hide()) (void)app.closed_to_background();
  });
  return window;
}

void show_main_window(const platform::AppHandle& app) {
  auto window = app.get_window(kMainWindowLabel);
  if (!window) {
    auto created = create_main_window(app);
    if (!created) {
      log::write(log::Level::error, log::target::window,
                 "could not open the main window: " + created.error().message);
      return;
    }
    window = *created;
  }
  (void)window->show();
  (void)window->unminimize();
  (void)window->focus();
}

}  // namespace dovra::window
