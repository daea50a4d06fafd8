/*
 * Decides whether a URL loads in the web view or goes to the system browser. A URL that may not
 * stay is always denied, but open_in_browser filters by scheme, so it may open nowhere at all.
 */
#include "src/window/navigation.hpp"

#include "platform/services/opener.hpp"
#include "src/window/url_class.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::window {

NavigationOutcome navigation_outcome(const url::Url& url) {
  if (is_in_app_url(url) || is_engine_internal_url(url)) return NavigationOutcome::allow;
  return NavigationOutcome::hand_to_browser;
}

platform::PolicyDecision decide_navigation(const platform::AppHandle& app, const url::Url& url) {
  if (navigation_outcome(url) == NavigationOutcome::allow) return platform::PolicyDecision::allow;
  open_in_browser(app, url);
  return platform::PolicyDecision::deny;
}

void open_in_browser(const platform::AppHandle& app, const url::Url& url) {
  if (!is_browser_url(url)) return;
  // The closure owns a copy of the href, because the opener may report after `url` is gone. It
  // also serves the missing opener below, so both failures are logged alike.
  auto log_failure = [href = url.href()](Result<void> outcome) {
    if (outcome) return;
    log::write(log::Level::error, log::target::window,
               "could not open " + href + " in the browser: " + outcome.error().message);
  };
  auto* opener = app.service<platform::OpenerService>();
  if (opener == nullptr) {
    log_failure(make_error("no opener is registered"));
    return;
  }
  opener->open_url(url, std::move(log_failure));
}

}  // namespace dovra::window
