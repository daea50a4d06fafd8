#include "platform/pages/connection_page.hpp"

#include <algorithm>

#include "platform/pages/asset_server.hpp"
#include "support/text/html.hpp"
#include "support/url/url.hpp"

namespace dovra::platform {
namespace {

constexpr std::string_view kPolicyPlaceholder = "__SHELL_PAGE_POLICY__";
constexpr std::string_view kTargetPlaceholder = "__SHELL_CONNECTION_TARGET__";
constexpr std::string_view kFirstRetryPlaceholder = "__SHELL_FIRST_RETRY_MS__";

constexpr std::chrono::milliseconds kFirstDelay{2000};
constexpr std::chrono::milliseconds kLongestDelay{60000};

// Each placeholder is filled once; text put in earlier is never searched again.
Result<void> fill(std::string& page, std::string_view placeholder, std::string_view value) {
  const auto at = page.find(placeholder);
  if (at == std::string::npos) {
    return make_error("the connection page has no " + std::string(placeholder));
  }
  page.replace(at, placeholder.size(), value);
  return {};
}

}  // namespace

std::optional<std::string> connection_target(std::string_view failed_uri,
                                             std::string_view service_origin) {
  auto parsed = url::parse(failed_uri);
  if (!parsed) return std::nullopt;
  const auto scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const auto origin = parsed->origin().serialize();
  if (service_origin.empty() || origin == "null" || origin != service_origin) return std::nullopt;
  return parsed->href();
}

std::chrono::milliseconds first_retry_delay(int failures_in_a_row) {
  auto delay = kFirstDelay;
  for (int i = 1; i < failures_in_a_row && delay < kLongestDelay; ++i) delay *= 2;
  return std::min(delay, kLongestDelay);
}

Result<std::string> connection_page_html(const AppIdentity& identity, std::string_view target,
                                         std::chrono::milliseconds first_retry) {
  auto served = serve_asset(identity, kConnectionPagePath);
  if (!served) return served.error();
  if (!served->content_security_policy) return make_error("the connection page has no policy");
  std::string page = std::move(served->body);
  // The policy first and the target last: nothing the failed URL holds can reach the policy.
  if (auto filled =
          fill(page, kPolicyPlaceholder, text::escape_html(*served->content_security_policy));
      !filled) {
    return filled.error();
  }
  if (auto filled = fill(page, kFirstRetryPlaceholder, std::to_string(first_retry.count()));
      !filled) {
    return filled.error();
  }
  if (auto filled = fill(page, kTargetPlaceholder, text::escape_html(target)); !filled) {
    return filled.error();
  }
  return page;
}

}  // namespace dovra::platform
