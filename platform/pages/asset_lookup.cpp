/*
 * Tries up to four keys in order of preference and asks the caller's predicate which one exists,
 * so the lookup needs no knowledge of how assets are stored.
 */
#include "platform/pages/asset_lookup.hpp"

#include "support/text/percent_decode.hpp"
#include "support/text/utf8.hpp"

namespace dovra::platform {

Result<std::string> resolve_asset_key(std::string_view request_path,
                                      const std::function<bool(std::string_view)>& has_asset) {
  // "/docs/" and "/docs" both try "/docs", "/docs.html" and "/docs/index.html"; "/" becomes empty
  // and so means index.html.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = text::to_valid_utf8(text::percent_decode(request_path));
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const std::string key = "/" + path;
  for (const auto& candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (has_asset(candidate)) return candidate;
  }
  return make_error("asset not found: " + path);
}

}  // namespace dovra::platform
