#include "platform/gtk/gtk_backend.hpp"
#include "platform/services/log_service.hpp"
#include "platform/services/opener_linux.hpp"
#include "src/main/startup.hpp"

int main() {
  return dovra::shell::run_shell(dovra::platform::gtk::make_backend(),
                                 {
                                     .log = std::make_shared<dovra::platform::FileLogService>(),
                                     .opener = std::make_shared<dovra::platform::LinuxOpener>(),
                                 });
}
