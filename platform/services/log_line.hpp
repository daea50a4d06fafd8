#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.hpp"

namespace dovra::platform {

// "[2025-03-01][08:05:09][dovra::window][ERROR] message", time in UTC. Target and message are
// made printable first, so a record is always exactly one line.
std::string format_log_line(std::chrono::system_clock::time_point when, LogLevel level,
                            std::string_view target, std::string_view message);

// The text with control characters (C0, DEL, C1), line and paragraph separators and bidi
// controls written as escapes ("\n", "\x1b", "\u{202e}"); invalid UTF-8 becomes U+FFFD.
std::string printable_log_text(std::string_view input);

// The lowest level that is kept, from the value of DOVRA_LOG: "error", "warn", "info" or
// "debug" in any case. Unset or empty keeps info; any other value keeps info too, with a
// warning to record.
struct LogLevelChoice {
  LogLevel minimum = LogLevel::info;
  std::optional<std::string> warning;
};
LogLevelChoice log_level_from(const std::optional<std::string>& value);

}  // namespace dovra::platform
