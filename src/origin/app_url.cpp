#include "src/origin/app_url.hpp"

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "src/origin/app_url_source.hpp"

namespace dovra::origin {

Result<url::Url> parse_app_url(std::string_view source) {
  auto parsed = url::parse_detailed(source);
  if (auto* error = std::get_if<url::ParseError>(&parsed)) {
    return make_error("DOVRA_APP_URL must be an absolute URL: " + error->name);
  }
  return std::get<url::Url>(std::move(parsed));
}

const url::Url& app_url() {
  // Initialised once, safely from any thread; immutable afterwards.
  static const url::Url resolved = [] {
    auto parsed = parse_app_url(app_url_source());
    if (!parsed) {
      std::fprintf(stderr, "%s\n", parsed.error().message.c_str());
      std::exit(1);
    }
    return std::move(parsed).value();
  }();
  return resolved;
}

url::Origin app_origin() { return app_url().origin(); }

}  // namespace dovra::origin
