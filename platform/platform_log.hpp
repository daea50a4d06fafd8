#pragma once

#include <functional>
#include <string_view>

#include "platform/types.hpp"

namespace dovra::platform {

// Where the platform's own records go (the application installs its log service here).
// Without a sink they are written to standard error. Safe from any thread.
using PlatformLogSink =
    std::function<void(LogLevel level, std::string_view target, std::string_view message)>;
void set_platform_log_sink(PlatformLogSink sink);

void log_platform(LogLevel level, std::string_view target, std::string_view message);

}  // namespace dovra::platform
