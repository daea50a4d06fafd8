#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/application.hpp"
#include "support/url/url.hpp"

namespace dovra::deep_link {

// The page of the service that a dovra://open?path=<page path> link names, resolved against
// the app URL; nothing for any other link.
std::optional<url::Url> deep_link_target(const url::Url& link, const url::Url& app_url);

// In order: navigates the main window to each accepted link's page, and writes a warning for
// every other link. Never fails.
void handle_deep_links(const platform::AppHandle& app, std::span<const url::Url> links);

// A notification payload: a JSON array of absolute URL strings. Anything else, or any string
// that is not an absolute URL, gives nothing.
std::optional<std::vector<url::Url>> parse_deep_link_payload(std::string_view payload);

// For the setup step, once the main window exists: handles the links the shell was started
// with, then those the deep-link service announces later.
void connect_deep_links(const platform::AppHandle& app);

}  // namespace dovra::deep_link
