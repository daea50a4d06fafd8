#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/app_identity.hpp"
#include "support/result.hpp"

namespace dovra::platform {

struct AssetResponse {
  std::string body;
  std::string content_type;
  // Completed policy, sent as the Content-Security-Policy header (HTML only).
  std::optional<std::string> content_security_policy;
};

// Answers a request path under the built-in page scheme from the built-in assets.
Result<AssetResponse> serve_asset(const AppIdentity& config, std::string_view path);

}  // namespace dovra::platform
