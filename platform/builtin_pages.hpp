#pragma once

#include <string>
#include <string_view>

namespace dovra::platform {

// The shell's own pages are served under a scheme of ours: dovra-shell://shell/<path>.
inline constexpr std::string_view kBuiltinPageScheme = "dovra-shell";
inline constexpr std::string_view kBuiltinPageHost = "shell";

inline std::string builtin_page_url(std::string_view path) {
  std::string url = std::string(kBuiltinPageScheme) + "://" + std::string(kBuiltinPageHost) + "/";
  url += path.starts_with('/') ? path.substr(1) : path;
  return url;
}

// Whether a page address is one of the shell's own pages (the scheme is matched as the engine
// reports it, in lower case).
inline bool is_builtin_page_uri(std::string_view uri) {
  return uri.starts_with(kBuiltinPageScheme) &&
         uri.substr(kBuiltinPageScheme.size()).starts_with(':');
}

}  // namespace dovra::platform
