#include "platform/gtk/dialogs_gtk.hpp"
#include "platform/gtk/engine_environment.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/gtk/startup_notice.hpp"
#include "platform/launch.hpp"
#include "platform/services/log_service.hpp"
#include "platform/services/opener_linux.hpp"
#include "platform/services/window_state/window_state_service.hpp"
#include "src/main/shell_library.hpp"
#include "src/main/startup.hpp"

// The shell proper: what a launch runs once it is to be the running shell.
int dovra::shell::dovra_shell_main(int argc, char** argv) {
  // While this is the only thread, and before the toolkit reads it.
  dovra::platform::gtk::prepare_engine_environment();
  return dovra::shell::run_shell(
      dovra::platform::capture_launch(argc, argv), dovra::platform::gtk::make_backend(),
      {
          .single_instance_environment = dovra::platform::process_environment(),
          .tell_already_running =
              [](std::string_view product) {
                dovra::platform::gtk::show_startup_notice(
                    product, std::string(product) + " is already running.");
              },
          .log = std::make_shared<dovra::platform::FileLogService>(),
          .window_state = std::make_shared<dovra::platform::WindowStateService>(),
          .opener = std::make_shared<dovra::platform::LinuxOpener>(),
          .dialog = std::make_shared<dovra::platform::gtk::GtkDialogs>(),
      });
}
