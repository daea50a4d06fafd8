/*
 * Packs a launch's working directory and arguments into one byte string and unpacks it again. The
 * directory comes first, then two NUL bytes, then the arguments with one NUL between them. The
 * encoder shortens what does not fit, whereas the decoder refuses a message over the limits and
 * leaves out, but records, parts that are not valid UTF-8.
 */
#include "platform/services/single_instance/message.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "support/text/utf8.hpp"

namespace dovra::platform::single_instance {

std::string current_directory_for_message() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // The buffer doubles from 4096 bytes while the path does not fit; after a failed try at 1 MiB,
    // or another error, the directory is given as empty.
    if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return text::is_valid_utf8(buffer) ? buffer : std::string();
}

std::string encode_message(std::string_view working_directory,
                           std::span<const std::string> arguments) {
  // A folder name too long to travel is sent as unknown rather than losing the launch.
  std::string message(working_directory.size() + 2 > kMaxMessageBytes ? std::string_view()
                                                                      : working_directory);
  message.append(2, '\0');
  for (std::size_t i = 0; i < arguments.size() && i < kMaxArguments; ++i) {
    // Every argument but the first also costs its separator byte. Stopping at the first that does
    // not fit keeps the sent ones an unbroken run from the start.
    const std::size_t added = arguments[i].size() + (i == 0 ? 0 : 1);
    if (message.size() + added > kMaxMessageBytes) break;
    if (i != 0) message.push_back('\0');
    message.append(arguments[i]);
  }
  return message;
}

std::optional<Message> decode_message(std::string_view bytes) {
  if (bytes.size() > kMaxMessageBytes) return std::nullopt;
  const auto separator = bytes.find(std::string_view("\0\0", 2));
  if (separator == std::string_view::npos) return std::nullopt;
  Message message;
  const std::string_view directory = bytes.substr(0, separator);
  if (text::is_valid_utf8(directory)) {
    message.working_directory = directory;
  } else {
    message.skipped_directory = true;
  }
  std::string_view rest = bytes.substr(separator + 2);
  for (std::size_t count = 1;; ++count) {
    if (count > kMaxArguments) return std::nullopt;
    const auto end = rest.find('\0');
    // Without a further NUL this takes all that is left. An empty argument between two separators
    // is kept as an empty string.
    const std::string_view argument = rest.substr(0, end);
    if (text::is_valid_utf8(argument)) {
      message.arguments.emplace_back(argument);
    } else {
      ++message.skipped_arguments;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return message;
}

}  // namespace dovra::platform::single_instance
