#pragma once

#include <functional>
#include <string_view>

namespace dovra::updates {

enum class LogLevel { error, warn, info, debug };

// Where the updater's records go; the shell hands in its log service. May be empty.
using LogSink =
    std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

// The update cycle's own records.
inline constexpr std::string_view kUpdatesTarget = "dovra::updates";
// The records of the updater component itself (check and download).
inline constexpr std::string_view kUpdaterTarget = "dovra::updater";

}  // namespace dovra::updates
