#pragma once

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

}  // namespace dovra::log
