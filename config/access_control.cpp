/*
 * Decides whether a page may run a command, by matching who asks against tables of denials and
 * grants. AccessControl::allows takes the lock and reduces the result of look_up_access to yes or
 * no; the lookup tests each target by page origin, window label and web view label. Whatever no
 * grant matches is refused, so the empty built-in tables refuse every command. The permission
 * names built from the page-command table play no part in that decision.
 */
#include "config/access_control.hpp"

#include <algorithm>

#include "platform/services/page_commands.hpp"

namespace dovra::config {
namespace {

// False for an empty list, so a target without window or web view patterns applies to nobody.
bool any_matches(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return glob_matches(pattern, text); });
}

bool applies_to(const GrantTarget& target, const AccessRequester& requester) {
  // A local page is judged by the flag alone and its URL is ignored; any other page needs a
  // matching URL pattern, whatever the flag says.
  const bool origin_matches = requester.origin == platform::PageOrigin::local
                                  ? target.local_pages
                                  : any_matches(target.remote_urls, requester.page_url);
  return origin_matches && any_matches(target.windows, requester.window_label) &&
         any_matches(target.web_views, requester.web_view_label);
}

}  // namespace

std::vector<ServicePermissions> service_permissions() {
  std::vector<ServicePermissions> all;
  for (const auto& row : platform::kServicePageCommands) {
    ServicePermissions service{.service = std::string(row.service)};
    for (const auto command : row.commands) {
      const std::string name(command);
      service.permissions.push_back(
          {.identifier = service.service + ":allow-" + name, .allow = {name}, .deny = {}});
      service.permissions.push_back(
          {.identifier = service.service + ":deny-" + name, .allow = {}, .deny = {name}});
    }
    all.push_back(std::move(service));
  }
  return all;
}

AccessTables builtin_access_tables() { return {}; }

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Greedy match with one backtrack point: the last `*` seen.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one more character and tries the rest again. For "a*bc" on "abbc",
      // the first "b" fits but "c" meets the second "b"; the star then takes the first "b", and
      // "bc" matches the end.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over here needs characters the text no longer has: "ab?" fails on "ab".
  return p == pattern.size();
}

std::optional<std::vector<GrantTarget>> look_up_access(const AccessTables& tables,
                                                       std::string_view command,
                                                       const AccessRequester& requester) {
  // Denials are checked first, and one that applies settles the answer before any grant is read.
  if (auto denied = tables.denials.find(command); denied != tables.denials.end()) {
    for (const auto& denial : denied->second) {
      if (applies_to(denial, requester)) return std::nullopt;
    }
  }
  auto granted = tables.grants.find(command);
  if (granted == tables.grants.end()) return std::nullopt;
  std::vector<GrantTarget> matching;
  for (const auto& grant : granted->second) {
    if (applies_to(grant, requester)) matching.push_back(grant);
  }
  // An empty list becomes nothing, so a returned value holds at least one grant; allows() relies
  // on this when it tests only has_value().
  if (matching.empty()) return std::nullopt;
  return matching;
}

bool AccessControl::allows(const platform::CommandRequest& request,
                           platform::PageOrigin origin) const {
  const AccessRequester requester{.window_label = request.window_label,
                                  .web_view_label = request.web_view_label,
                                  .origin = origin,
                                  .page_url = request.page_url};
  const std::lock_guard lock(mutex_);
  return look_up_access(tables_, request.command, requester).has_value();
}

}  // namespace dovra::config
