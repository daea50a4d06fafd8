#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_identity.hpp"
#include "support/result.hpp"

namespace dovra::platform {

// The built-in page shown in place of a page of the service that could not be reached.
inline constexpr std::string_view kConnectionPagePath = "/connection.html";

// The page a failed load asked for, when it may be retried from the connection page: an
// http(s) URL on the service's origin (ASCII serialisation). Nothing for any other page, so
// other sites keep the engine's own error page and the connection page can only lead back
// into the service.
std::optional<std::string> connection_target(std::string_view failed_uri,
                                             std::string_view service_origin);

// How long the connection page waits before its first probe when the same window failed to
// reach the service `failures_in_a_row` times (1 for the first failure): 2 s, doubling up to a
// minute, so a page that keeps failing (a redirect loop, a service that answers the probe but
// not the page) never hammers the service.
std::chrono::milliseconds first_retry_delay(int failures_in_a_row);

// The connection page for one failure: the built-in page with its policy completed and carried
// in the page itself (it is loaded as the failed URL's error page, without headers), the
// target and the first wait filled in.
Result<std::string> connection_page_html(const AppIdentity& identity, std::string_view target,
                                         std::chrono::milliseconds first_retry);

}  // namespace dovra::platform
