#include "support/log/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace dovra::log {
namespace {

// The one process-wide destination; records are written outside the lock, so a slow sink
// never holds up an install.
std::mutex sink_mutex;
std::shared_ptr<Sink> installed;

std::shared_ptr<Sink> current() {
  std::lock_guard lock(sink_mutex);
  return installed;
}

}  // namespace

void install(std::shared_ptr<Sink> sink) {
  std::lock_guard lock(sink_mutex);
  installed = std::move(sink);
}

void uninstall(const Sink* sink) {
  std::lock_guard lock(sink_mutex);
  if (installed.get() == sink) installed.reset();
}

void write(Level level, std::string_view target, std::string_view message) {
  if (auto sink = current()) {
    sink->write(level, target, message);
    return;
  }
  std::string line = "[" + std::string(target) + "] " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace dovra::log
