/*
 * Turns a log record into a single line of printable text and reads the minimum level from a
 * setting. format_log_line puts the UTC time, target and level in brackets and passes target and
 * message through printable_log_text. That function copies plain ASCII unchanged and otherwise
 * decodes the text and escapes characters that would disturb the line. The functions share no
 * state.
 */
#include "platform/services/log_line.hpp"

#include <array>
#include <cstdio>
#include <ctime>

#include "support/text/ascii.hpp"
#include "support/text/utf8.hpp"

namespace dovra::platform {

namespace {

std::string_view level_name(LogLevel level) {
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
  return "INFO";
}

bool is_plain_ascii(std::string_view text) {
  for (const char c : text) {
    // Bytes from 0x80 up fail either way: they are negative where char is signed and above 0x7e
    // where it is not.
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// Characters that could end a line, move the cursor or reorder what a reader sees.
bool needs_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
         (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

void append_escape(std::string& out, char32_t c) {
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  std::array<char, 16> buffer{};
  const auto value = static_cast<unsigned>(c);
  std::snprintf(buffer.data(), buffer.size(), c <= 0xff ? "\\x%02x" : "\\u{%04x}", value);
  out += buffer.data();
}

}  // namespace

std::string printable_log_text(std::string_view input) {
  if (is_plain_ascii(input)) return std::string(input);
  std::string out;
  out.reserve(input.size());
  for (const char32_t c : text::decode_utf8(input)) {
    if (needs_escape(c)) {
      append_escape(out, c);
    } else {
      text::append_utf8(out, c);
    }
  }
  return out;
}

std::string format_log_line(std::chrono::system_clock::time_point when, LogLevel level,
                            std::string_view target, std::string_view message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  // gmtime_r fills a local struct, whereas gmtime would share one buffer between threads.
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &utc);
  std::string line(stamp);
  line += '[';
  line += printable_log_text(target);
  line += "][";
  line += level_name(level);
  line += "] ";
  line += printable_log_text(message);
  // The only raw newline in the line, since those in target and message have been escaped.
  line += '\n';
  return line;
}

LogLevelChoice log_level_from(const std::optional<std::string>& value) {
  if (!value || value->empty()) return {};
  // Trace is not in the table, so asking for it keeps info and gives the warning.
  constexpr std::array<std::pair<std::string_view, LogLevel>, 4> kLevels{{
      {"error", LogLevel::error},
      {"warn", LogLevel::warn},
      {"info", LogLevel::info},
      {"debug", LogLevel::debug},
  }};
  for (const auto& [name, level] : kLevels) {
    // "WARN" matches "warn" here and returns that level with no warning set.
    if (text::equals_ignoring_ascii_case(*value, name)) return {.minimum = level};
  }
  // The value is the user's own, but it still goes into a log line: keep it short.
  return {.warning = "DOVRA_LOG=" + std::string(text::utf8_prefix(*value, 64)) +
                     " is not a log level (error, warn, info or debug); keeping info"};
}

}  // namespace dovra::platform
