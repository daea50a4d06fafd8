#pragma once

#include <string_view>

#include "platform/types.hpp"
#include "support/result.hpp"

namespace dovra::platform {

class AppHandle;

// A service registered on the application builder; started in registration order when the
// application is built, stopped by its exit hook when the application exits.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  virtual Result<void> start(AppHandle& /*app*/) { return {}; }
  virtual void on_exit(AppHandle& /*app*/) {}
};

// Where log records go.
class LogService : public Service {
 public:
  std::string_view name() const override { return "log"; }
  virtual void write(LogLevel level, std::string_view target, std::string_view message) = 0;
};

}  // namespace dovra::platform
