/*
 * Sends the log records of the whole process to one replaceable sink, or to standard error while
 * none is installed. write() takes a shared copy of the sink under the lock and calls it after
 * letting go, so a sink can be replaced while another thread is still writing to it.
 */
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

// The function runs with mutex_ held, so it must not log through write() while this sink is
// installed: it would wait for itself.
class FunctionSink final : public Sink {
 public:
  explicit FunctionSink(WriteFunction write) : write_(std::move(write)) {}
  void write(Level level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mutex_);
    write_(level, target, message);
  }

 private:
  std::mutex mutex_;
  WriteFunction write_;
};

}  // namespace

void install(std::shared_ptr<Sink> sink) {
  std::lock_guard lock(sink_mutex);
  installed = std::move(sink);
}

void uninstall(const Sink* sink) {
  std::lock_guard lock(sink_mutex);
  // Compares identity, so a service that leaves late does not remove its successor's sink.
  if (installed.get() == sink) installed.reset();
}

void write(Level level, std::string_view target, std::string_view message) {
  if (auto sink = current()) {
    sink->write(level, target, message);
    return;
  }
  to_standard_error("[" + std::string(target) + "] " + std::string(message));
}

void to_standard_error(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

std::shared_ptr<Sink> sink_from(WriteFunction write) {
  return std::make_shared<FunctionSink>(std::move(write));
}

ScopedSink::ScopedSink(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) { install(sink_); }

ScopedSink::~ScopedSink() { uninstall(sink_.get()); }

}  // namespace dovra::log
