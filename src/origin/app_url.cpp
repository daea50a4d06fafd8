#include "src/origin/app_url.hpp"

#include <variant>

#include "src/origin/app_url_source.hpp"

namespace dovra::origin {

namespace {

// Resolved once, safely from any thread; immutable afterwards.
const Result<url::Url>& resolved_app_url() {
  static const Result<url::Url> resolved = parse_app_url(app_url_source());
  return resolved;
}

}  // namespace

Result<url::Url> parse_app_url(std::string_view source) {
  auto parsed = url::parse_detailed(source);
  if (auto* error = std::get_if<url::ParseError>(&parsed)) {
    return make_error("DOVRA_APP_URL must be an absolute URL: " + error->name);
  }
  return std::get<url::Url>(std::move(parsed));
}

Result<void> check_app_url() {
  const auto& resolved = resolved_app_url();
  if (!resolved) return resolved.error();
  return {};
}

const url::Url& app_url() {
  // Start-up refuses to run with a build setting that does not parse, so the stand-in is
  // never seen in a running shell; its opaque origin matches no page.
  static const url::Url unusable = url::parse("about:blank").value();
  const auto& resolved = resolved_app_url();
  return resolved ? resolved.value() : unusable;
}

url::Origin app_origin() { return app_url().origin(); }

}  // namespace dovra::origin
