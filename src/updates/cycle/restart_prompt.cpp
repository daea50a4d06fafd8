#include "src/updates/cycle/restart_prompt.hpp"

#include <chrono>
#include <thread>

namespace dovra::updates {

platform::MessageDialog restart_dialog(const std::string& version) {
  return {
      .title = "Update ready",
      .message = "Dovra " + version + " is ready. Restart now to start using it.",
      .kind = platform::MessageKind::info,
      .affirmative_label = "Restart now",
      .cancel_label = "Later",
      .default_button = platform::DialogButton::affirmative,
  };
}

void prompt_restart(const platform::AppHandle& app, const std::string& version) {
  auto* dialogs = app.service<platform::DialogService>();
  if (dialogs == nullptr || !dialogs->show_blocking(restart_dialog(version))) return;
  // Either the loop is ending towards the relaunch or, when the exit could not be requested,
  // the relaunch has already started the new program: in both cases this thread just waits
  // for the process to end.
  (void)app.restart();
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace dovra::updates
