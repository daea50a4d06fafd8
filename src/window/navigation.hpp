#pragma once

#include "platform/application.hpp"
#include "support/url/url.hpp"

namespace dovra::window {

enum class NavigationOutcome { allow, hand_to_browser };

// Pages of the service and engine-internal URLs stay in the window; everything else is
// handed to open_in_browser (which drops schemes it may not open) and denied.
NavigationOutcome navigation_outcome(const url::Url& url);

// The navigation hook of every shell web view.
platform::PolicyDecision decide_navigation(const platform::AppHandle& app, const url::Url& url);

// Hands http, https, mailto and tel URLs to the system opener without waiting for it; a
// failure is logged when the opener reports it.
void open_in_browser(const platform::AppHandle& app, const url::Url& url);

}  // namespace dovra::window
