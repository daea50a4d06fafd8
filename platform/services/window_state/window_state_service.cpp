#include "platform/services/window_state/window_state_service.hpp"

#include <utility>

#include "platform/application.hpp"
#include "platform/services/window_state/platform_tracked_window.hpp"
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
    return {};
  }
  store_.emplace(std::move(*file), settings_);
  if (const auto& problem = store_->load_problem()) {
    log::write(LogLevel::warn, log::target::window_state,
               "the saved window state is not used: " + *problem);
  }
  return app.on_window_built([this, app = app](Window& window) { follow(app, window); });
}

void WindowStateService::follow(const AppHandle& app, const Window& window) {
  if (!store_ || !settings_.tracks_label || !settings_.tracks_label(window.label())) return;
  auto tracked = std::make_shared<window_state::PlatformTrackedWindow>(app, window);
  {
    std::lock_guard lock(mutex_);
    std::erase_if(followed_, [](const auto& weak) { return weak.expired(); });
    followed_.push_back(tracked);
  }
  auto& tracker = store_->tracker();
  tracker.window_created(tracked);
  // The listener holds the adapter, and through it the window; the window drops its
  // listeners when it is destroyed, which ends that cycle.
  (void)window.on_window_event([&tracker, tracked](WindowEvent& event) {
    switch (event.kind()) {
      case WindowEvent::Kind::moved:
        tracker.window_moved(*tracked, event.position());
        break;
      case WindowEvent::Kind::resized:
        tracker.window_resized(*tracked, event.size());
        break;
      case WindowEvent::Kind::close_requested:
        tracker.close_requested(*tracked);
        break;
      case WindowEvent::Kind::destroyed:
        tracker.window_destroyed(*tracked);
        break;
      default:
        break;
    }
  });
}

void WindowStateService::on_exit(AppHandle& /*app*/) {
  if (!store_) return;
  // A window that no longer answers is gone: what it would read as must not overwrite what
  // it last reported.
  std::vector<std::shared_ptr<window_state::PlatformTrackedWindow>> followed;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : followed_) {
      if (auto tracked = weak.lock()) followed.push_back(std::move(tracked));
    }
  }
  for (const auto& tracked : followed) {
    if (!tracked->window().is_visible().ok()) store_->tracker().window_destroyed(*tracked);
  }
  if (auto saved = store_->save_at_exit(); !saved) {
    log::write(LogLevel::error, log::target::window_state,
               "the window state was not saved: " + saved.error().message);
  }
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
