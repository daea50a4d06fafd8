/*
 * Passes each record to one process-wide sink, or to standard error while none is set; a mutex
 * guards the sink when it is replaced or copied.
 */
#include "platform/platform_log.hpp"

#include <iostream>
#include <mutex>
#include <string>

namespace dovra::platform {
namespace {

std::mutex sink_mutex;
PlatformLogSink& current_sink() {
  static PlatformLogSink sink;
  return sink;
}

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::error:
      return "ERROR";
    case LogLevel::warn:
      return "WARN";
    case LogLevel::info:
      return "INFO";
    case LogLevel::debug:
      return "DEBUG";
    case LogLevel::trace:
      return "TRACE";
  }
  return "?";
}

}  // namespace

void set_platform_log_sink(PlatformLogSink sink) {
  std::lock_guard lock(sink_mutex);
  current_sink() = std::move(sink);
}

void log_platform(LogLevel level, std::string_view target, std::string_view message) {
  // The sink is copied under the lock and called outside it, so it may log or replace the sink
  // itself without deadlock. A replaced sink can therefore still receive a record already under
  // way.
  PlatformLogSink sink;
  {
    std::lock_guard lock(sink_mutex);
    sink = current_sink();
  }
  if (sink) {
    sink(level, target, message);
    return;
  }
  std::cerr << "[" << target << "][" << level_name(level) << "] " << message << std::endl;
}

}  // namespace dovra::platform
