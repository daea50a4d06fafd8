#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/log/log.hpp"
#include "support/result.hpp"

namespace dovra::platform::settings {

// The bytes of a settings file: none when there is no file (nothing remembered yet); an error
// when it is not a regular file, is larger than max_bytes or cannot be read. Never blocks on a
// fifo and never opens a device.
Result<std::optional<std::string>> read_settings_text(const std::filesystem::path& file,
                                                      std::size_t max_bytes);

// A settings file, parsed by parse (std::string_view -> Result<T>): a missing file gives T{}.
// A file that cannot be read or does not parse is an error naming the file; callers log it and
// go on with T{}, so nothing is taken from a file that cannot be trusted.
template <class T, class Parse>
Result<T> read_settings_file(const std::filesystem::path& file, std::size_t max_bytes,
                             Parse&& parse) {
  auto text = read_settings_text(file, max_bytes);
  if (!text) return text.error();
  if (!*text) return T{};
  Result<T> parsed = std::forward<Parse>(parse)(std::string_view(**text));
  if (!parsed) return make_error(file.string() + ": " + parsed.error().message);
  return parsed;
}

// The settings read, or T{} when they could not be: why goes to the log as a warning,
// "<ignored>: <reason>".
template <class T>
T or_defaults(Result<T> read, std::string_view log_target, std::string_view ignored) {
  if (read) return std::move(*read);
  log::write(log::Level::warn, log_target, std::string(ignored) + ": " + read.error().message);
  return T{};
}

}  // namespace dovra::platform::settings
