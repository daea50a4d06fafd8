#pragma once

// The hand-over message: working directory, two NUL bytes, then the arguments (program path
// first) joined with single NUL bytes. UTF-8 text; one message per connection.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovra::platform::single_instance {

// Bounds on what a running shell accepts, so no peer can make it hold unbounded memory.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;
inline constexpr std::size_t kMaxArguments = 1024;

struct Message {
  std::string working_directory;
  std::vector<std::string> arguments;
  // Pieces left out because they were not UTF-8: arguments, and the directory (then "").
  std::size_t skipped_arguments = 0;
  bool skipped_directory = false;
  bool operator==(const Message&) const = default;
};

// The current directory when it can be read and is UTF-8, else "".
std::string current_directory_for_message();

// Arguments that would take the message past kMaxMessageBytes or kMaxArguments are left
// out (from the end), so a running shell never drops a launch's message as a whole.
std::string encode_message(std::string_view working_directory,
                           std::span<const std::string> arguments);

// Nothing for a message that has no separator or exceeds the bounds. A piece that is not
// UTF-8 is left out and counted, so one bad argument does not cost the good ones.
std::optional<Message> decode_message(std::string_view bytes);

}  // namespace dovra::platform::single_instance
