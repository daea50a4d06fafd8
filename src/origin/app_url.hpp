#pragma once

#include <string_view>

#include "support/result.hpp"
#include "support/url/url.hpp"

namespace dovra::origin {

// Whether the text given at build time is an absolute URL; start-up checks it before the
// event loop runs and stops with the error ("DOVRA_APP_URL must be an absolute URL: <reason>").
Result<void> check_app_url();
// The service's URL, resolved once on first use from the text given at build time. Valid
// only once check_app_url() has succeeded (otherwise a URL that matches nothing).
const url::Url& app_url();
// The origin of app_url(); only it takes part in comparisons.
url::Origin app_origin();

// Parses an app URL text; the error reads "DOVRA_APP_URL must be an absolute URL: <reason>".
Result<url::Url> parse_app_url(std::string_view source);

}  // namespace dovra::origin
