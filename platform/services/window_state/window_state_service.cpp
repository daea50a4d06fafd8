/*
 * Ties the saving of window states to the life of the application. start opens the store and
 * registers a callback that hands windows to its tracker, and on_exit saves what was gathered.
 * store_ stays empty until start finds a configuration folder, and the later methods check for
 * that.
 */
#include "platform/services/window_state/window_state_service.hpp"

#include <utility>

#include "platform/application.hpp"
#include "platform/services/window_state/window_state_file.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::platform {
WindowStateService::WindowStateService(window_state::WindowStateSettings settings,
                                       EnvironmentLookup env)
    : settings_(std::move(settings)), env_(std::move(env)) {}

WindowStateService::~WindowStateService() = default;

Result<void> WindowStateService::start(AppHandle& app) {
  auto file = window_state::window_state_file_path(env_, app.identity().bundle_identifier());
  if (!file) {
    log::write(LogLevel::warn, log::target::window_state,
               "there is no configuration folder, so window positions are not remembered");
    // This counts as success, so a missing folder does not make start fail.
    return {};
  }
  // The store must exist before the callback below is registered, because the callback uses store_
  // without checking it.
  store_.emplace(std::move(*file), settings_);
  if (const auto& problem = store_->load_problem()) {
    log::write(LogLevel::warn, log::target::window_state,
               "the saved window state is not used: " + *problem);
  }
  // The callback holds this, so the service must outlive its use; the handle is captured by copy.
  return app.on_window_built(
      [this, app = app](Window& window) { store_->tracker().follow(app, window); });
}

void WindowStateService::on_exit(AppHandle& /*app*/) {
  if (!store_) return;
  store_->save_at_exit(writer_, [](const Error& error) {
    log::write(LogLevel::error, log::target::window_state,
               "the window state was not saved: " + error.message);
  });
  // The disk is the writer thread's; the exit waits for it so that a restart reads this state.
  writer_.flush();
}

std::optional<std::filesystem::path> WindowStateService::file() const {
  if (!store_) return std::nullopt;
  return store_->file();
}

window_state::SavedStates WindowStateService::saved_states() const {
  if (!store_) return {};
  return store_->tracker().snapshot();
}

}  // namespace dovra::platform
