#pragma once

#include <string_view>

#include "support/result.hpp"
#include "support/url/url.hpp"

namespace dovra::origin {

// The service's URL, resolved once on first use from the text given at build time; the
// process stops with a message if that text is not an absolute URL.
const url::Url& app_url();
// The origin of app_url(); only it takes part in comparisons.
url::Origin app_origin();

// Parses an app URL text; the error reads "DOVRA_APP_URL must be an absolute URL: <reason>".
Result<url::Url> parse_app_url(std::string_view source);

}  // namespace dovra::origin
