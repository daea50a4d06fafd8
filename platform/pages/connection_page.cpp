/*
 * Builds the page that stands in for an unreachable service page, and works out which failures
 * qualify and how long the first wait is. The page is assembled in a fixed order: splash style,
 * nonces and policy, first wait, target. A missing asset, style or placeholder ends the assembly
 * with an error, so a half-filled page is never returned.
 */
#include "platform/pages/connection_page.hpp"

#include <algorithm>
#include <vector>

#include "platform/pages/content_security_policy.hpp"
#include "support/text/html.hpp"
#include "support/url/url.hpp"

namespace dovra::platform {
namespace {

constexpr std::string_view kSplashStylePlaceholder = "<!-- __SHELL_SPLASH_STYLE__ -->";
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

// The splash page's style element, so that the connection page looks like its offline notice
// without a copy of it.
Result<std::string> splash_style(const AppIdentity& identity) {
  const auto splash = identity.asset("/index.html");
  if (!splash) return make_error("the splash page is missing");
  const auto start = splash->find("<style");
  constexpr std::string_view kEnd = "</style>";
  // A missing start needs no check of its own here: searching from npos finds nothing, so both
  // failures are caught by the test below.
  const auto end = splash->find(kEnd, start);
  if (start == std::string::npos || end == std::string::npos) {
    return make_error("the splash page has no style");
  }
  return splash->substr(start, end + kEnd.size() - start);
}

}  // namespace

std::optional<std::string> connection_target(std::string_view failed_uri,
                                             std::string_view service_origin) {
  auto parsed = url::parse(failed_uri);
  if (!parsed || !url::is_web_page_of(*parsed, service_origin)) return std::nullopt;
  // Returns the parsed URL's own serialisation, not the text the caller passed in.
  return parsed->href();
}

std::chrono::milliseconds first_retry_delay(int failures_in_a_row) {
  auto delay = kFirstDelay;
  // Doubles once for each failure after the first: 1 gives 2 s, 2 gives 4 s, 5 gives 32 s, and 6
  // reaches 64 s, which the minimum below cuts to 60 s. Stopping at the limit also keeps a very
  // large count from overflowing the delay; a count of 0 or less gives 2 s.
  for (int i = 1; i < failures_in_a_row && delay < kLongestDelay; ++i) delay *= 2;
  return std::min(delay, kLongestDelay);
}

Result<std::string> connection_page_html(const AppIdentity& identity, std::string_view target,
                                         std::chrono::milliseconds first_retry) {
  auto page = identity.asset(kConnectionPagePath);
  if (!page) return make_error("the connection page is missing");
  auto style = splash_style(identity);
  if (!style) return style.error();
  // The style goes in before complete_policy runs, so that a nonce placeholder inside the copied
  // element is filled and admitted like the page's own.
  if (auto filled = fill(*page, kSplashStylePlaceholder, *style); !filled) return filled.error();

  std::vector<std::string> digests = identity.global_script_digests();
  const auto page_digests = identity.page_script_digests(kConnectionPagePath);
  digests.insert(digests.end(), page_digests.begin(), page_digests.end());
  auto completed =
      complete_policy(identity.content_security_policy(), digests, *page, random_nonce);
  if (!completed) return completed.error();
  // The policy can only be written into the page from here on, because it lists the nonces that
  // complete_policy has just put there.
  std::string html = std::move(completed->page);
  // The policy first and the target last: nothing the failed URL holds can reach the policy.
  if (auto filled = fill(html, kPolicyPlaceholder, text::escape_html(completed->policy)); !filled) {
    return filled.error();
  }
  if (auto filled = fill(html, kFirstRetryPlaceholder, std::to_string(first_retry.count()));
      !filled) {
    return filled.error();
  }
  if (auto filled = fill(html, kTargetPlaceholder, text::escape_html(target)); !filled) {
    return filled.error();
  }
  return html;
}

}  // namespace dovra::platform
