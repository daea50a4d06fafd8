/*
 * Resolves a request path to an asset key, loads the content and works out its type; a key ending
 * in ".html" also gets fresh nonces and a policy to match.
 */
#include "platform/pages/asset_server.hpp"

#include <vector>

#include "platform/pages/asset_lookup.hpp"
#include "platform/pages/content_security_policy.hpp"
#include "platform/pages/content_type.hpp"

namespace dovra::platform {

Result<AssetResponse> serve_asset(const AppIdentity& config, std::string_view path) {
  auto key = resolve_asset_key(
      path, [&config](std::string_view candidate) { return config.has_asset(candidate); });
  if (!key) return key.error();
  auto content = config.asset(*key);
  if (!content) return make_error("asset could not be decompressed: " + *key);

  AssetResponse response;
  // The type is worked out from the content, so this has to come before the content is moved into
  // the body.
  response.content_type = content_type_for(*key, *content);
  if (!key->ends_with(".html")) {
    response.body = std::move(*content);
    return response;
  }

  std::vector<std::string> digests = config.global_script_digests();
  const auto page_digests = config.page_script_digests(*key);
  digests.insert(digests.end(), page_digests.begin(), page_digests.end());
  // Page and policy belong together: the policy names the nonces just written into this copy of
  // the page, so neither may be reused with another response.
  auto completed =
      complete_policy(config.content_security_policy(), digests, *content, random_nonce);
  if (!completed) return completed.error();
  response.body = std::move(completed->page);
  response.content_security_policy = std::move(completed->policy);
  return response;
}

}  // namespace dovra::platform
