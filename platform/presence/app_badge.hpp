#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dovra::platform::presence {

// The largest count the shell passes on; a page asking for more shows this many, with a "+".
inline constexpr std::uint64_t kMaxBadgeCount = 9999;

// What the service's pages ask the desktop to show: nothing, a mark without a number
// (setAppBadge() with no argument), or a count.
struct Badge {
  enum class Kind { none, flag, count };
  Kind kind = Kind::none;
  std::uint64_t count = 0;  // for a count: 1 to kMaxBadgeCount
  bool capped = false;      // the page asked for more than kMaxBadgeCount

  bool shows_something() const { return kind != Kind::none; }
  bool operator==(const Badge&) const = default;
};

// A badge request as the page's bridge reports it: "set" with a number or without one, or
// "clear". The number must be a whole, finite, non-negative one; 0 clears, as on the web.
Result<Badge> badge_from_request(std::string_view action, std::optional<double> value);

// Whether a request came from a document of the service: its URL parses, is http or https
// and has the service's origin, and the origin the engine gave for the message agrees.
bool is_service_page(std::string_view page_url, std::string_view message_origin,
                     std::string_view service_origin);

// The badge as a short text: "" for none, "7", "9999+" past the cap, and a dot for a mark.
std::string badge_text(const Badge& badge);

}  // namespace dovra::platform::presence
