/*
 * Keeps the main window's zoom level in memory, reads it once at construction and hands changes to
 * the writer. Memory is updated before the write is asked for, so the new level holds for this run
 * even when the write fails.
 */
#include "platform/services/view_settings/zoom_memory.hpp"

#include <string>
#include <utility>

#include "platform/services/view_settings/zoom_steps.hpp"
#include "platform/settings_file/settings_file.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::platform::view_settings {

ZoomMemory::ZoomMemory(std::optional<std::filesystem::path> file,
                       std::shared_ptr<settings::SettingsWriter> writer)
    : file_(std::move(file)), writer_(std::move(writer)) {
  if (file_) {
    settings_ = settings::or_defaults(read_view_settings(*file_), log::target::window,
                                      "the remembered zoom level is ignored");
  }
}

void ZoomMemory::zoom_changed(std::string_view window_label, double level) {
  // An unchanged level stops here and causes no write.
  if (window_label != kZoomRememberingLabel || level == settings_.main_window_zoom) return;
  settings_.main_window_zoom = level;
  if (!file_ || !writer_) return;
  // The callback captures nothing, so it does not depend on this object still existing when it
  // runs.
  writer_->write(*file_, serialize_view_settings(settings_), [](const Error& error) {
    log::write(log::Level::error, log::target::window,
               "could not remember the zoom level: " + error.message);
  });
}

}  // namespace dovra::platform::view_settings
