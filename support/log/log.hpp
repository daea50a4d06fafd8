#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace dovra::log {

enum class Level { error, warn, info, debug, trace };

// Where records go once a log service has installed itself.
class Sink {
 public:
  virtual ~Sink() = default;
  // Called from any thread; the sink serialises its own writes.
  virtual void write(Level level, std::string_view target, std::string_view message) = 0;
};

// Makes the sink the destination of every record of the process, replacing the previous one.
void install(std::shared_ptr<Sink> sink);
// Removes the sink if it is the installed one (a service that goes away before the process).
void uninstall(const Sink* sink);

// Writes one record through the installed sink; without one, "[target] message" goes to
// standard error so that nothing is lost before a log service exists.
void write(Level level, std::string_view target, std::string_view message);

// Writes the line and a line break to standard error in one write, whatever sink is
// installed: for the few lines that must reach it as they are.
void to_standard_error(std::string_view line);

// A sink that hands each record to the function, one call at a time.
using WriteFunction =
    std::function<void(Level level, std::string_view target, std::string_view message)>;
std::shared_ptr<Sink> sink_from(WriteFunction write);

// Keeps the sink installed while it lives (a tool's whole run, a test).
class ScopedSink {
 public:
  explicit ScopedSink(std::shared_ptr<Sink> sink);
  explicit ScopedSink(WriteFunction write) : ScopedSink(sink_from(std::move(write))) {}
  ~ScopedSink();
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

 private:
  std::shared_ptr<Sink> sink_;
};

}  // namespace dovra::log
