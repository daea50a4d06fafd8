#include "platform/gtk/gtk_backend.hpp"
#include "platform/launch.hpp"
#include "platform/services/log_service.hpp"
#include "platform/services/opener_linux.hpp"
#include "src/main/startup.hpp"

int main(int argc, char** argv) {
  return dovra::shell::run_shell(
      dovra::platform::capture_launch(argc, argv), dovra::platform::gtk::make_backend(),
      {
          .single_instance_environment = dovra::platform::process_environment(),
          .log = std::make_shared<dovra::platform::FileLogService>(),
          .opener = std::make_shared<dovra::platform::LinuxOpener>(),
      });
}
