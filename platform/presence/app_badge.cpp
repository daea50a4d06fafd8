/*
 * Turns a page's badge request into a Badge and a Badge into its short text, and checks that a
 * request comes from the service.
 */
#include "platform/presence/app_badge.hpp"

#include <cmath>

#include "support/url/url.hpp"

namespace dovra::platform::presence {

Result<Badge> badge_from_request(std::string_view action, std::optional<double> value) {
  if (action == "clear") return Badge{};
  if (action != "set") return make_error("unknown badge request");
  if (!value) return Badge{.kind = Badge::Kind::flag};
  // The largest whole number a page's number holds exactly.
  constexpr double kMaxSafeInteger = 9007199254740991.0;
  // The range is checked before the cast, because converting NaN, a negative or an oversized
  // double to an unsigned integer is undefined.
  if (!std::isfinite(*value) || *value < 0 || *value > kMaxSafeInteger) {
    return make_error("a badge count must be a whole number from 0 on");
  }
  const auto count = static_cast<std::uint64_t>(std::trunc(*value));
  if (count == 0) return Badge{};
  // A request for 12000 is stored as 9999 with capped set and reads "9999+"; exactly 9999 stays
  // uncapped and reads "9999".
  if (count > kMaxBadgeCount) {
    return Badge{.kind = Badge::Kind::count, .count = kMaxBadgeCount, .capped = true};
  }
  return Badge{.kind = Badge::Kind::count, .count = count};
}

bool is_service_page(std::string_view page_url, std::string_view message_origin,
                     std::string_view service_origin) {
  // Both sources must agree: the engine's origin is compared as exact text, then the page's own
  // URL is checked.
  if (message_origin != service_origin) return false;
  auto url = url::parse(page_url);
  return url && url::is_web_page_of(*url, service_origin);
}

std::string badge_text(const Badge& badge) {
  switch (badge.kind) {
    case Badge::Kind::none:
      return {};
    case Badge::Kind::flag:
      return "\xE2\x80\xA2";  // a bullet
    case Badge::Kind::count:
      return std::to_string(badge.count) + (badge.capped ? "+" : "");
  }
  return {};
}

}  // namespace dovra::platform::presence
