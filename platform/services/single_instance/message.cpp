#include "platform/services/single_instance/message.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace dovra::platform::single_instance {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    std::uint32_t code_point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code_point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code_point = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000) ||
        (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string current_directory_for_message() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return is_valid_utf8(buffer) ? buffer : std::string();
}

std::string encode_message(std::string_view working_directory,
                           std::span<const std::string> arguments) {
  // A folder name too long to travel is sent as unknown rather than losing the launch.
  std::string message(working_directory.size() + 2 > kMaxMessageBytes ? std::string_view()
                                                                      : working_directory);
  message.append(2, '\0');
  for (std::size_t i = 0; i < arguments.size() && i < kMaxArguments; ++i) {
    const std::size_t added = arguments[i].size() + (i == 0 ? 0 : 1);
    if (message.size() + added > kMaxMessageBytes) break;
    if (i != 0) message.push_back('\0');
    message.append(arguments[i]);
  }
  return message;
}

std::optional<Message> decode_message(std::string_view bytes) {
  if (bytes.size() > kMaxMessageBytes || !is_valid_utf8(bytes)) return std::nullopt;
  const auto separator = bytes.find(std::string_view("\0\0", 2));
  if (separator == std::string_view::npos) return std::nullopt;
  Message message{.working_directory = std::string(bytes.substr(0, separator))};
  std::string_view rest = bytes.substr(separator + 2);
  while (true) {
    if (message.arguments.size() == kMaxArguments) return std::nullopt;
    const auto end = rest.find('\0');
    message.arguments.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return message;
}

}  // namespace dovra::platform::single_instance
