#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dovra::platform {

// Maps a request path under the built-in page scheme to the key of the asset that answers
// it: the path itself, then with ".html", then with "/index.html", then "/index.html".
// Fails only when not even "/index.html" exists.
Result<std::string> resolve_asset_key(std::string_view request_path,
                                      const std::function<bool(std::string_view)>& has_asset);

}  // namespace dovra::platform
