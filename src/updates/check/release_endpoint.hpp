#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "support/url/url.hpp"

namespace dovra::updates {

inline constexpr std::string_view kReleasePath = "/api/desktop/releases/latest";

// "/api/desktop/releases/latest" resolved against the app URL: scheme, user information, host
// and port stay; path, query and fragment go.
Result<url::Url> release_endpoint(const url::Url& app_url);

enum class DesktopSystem { gnu_linux, macos };

// The manifest's target keys for a system, in the order tried.
std::vector<std::string> target_keys(DesktopSystem system);
// The system this build runs on (release_endpoint_<system>.cpp).
DesktopSystem this_desktop_system();

}  // namespace dovra::updates
