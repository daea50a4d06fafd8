/*
 * Picks links of the configured schemes out of launch arguments, remembers the latest set and
 * passes new sets to listeners. Start-up loads the schemes first and then scans this process's own
 * arguments, without notifying. Arguments of a later launch go through publish_from_arguments,
 * which filters them and hands any links to publish. One mutex guards the schemes, the current
 * URLs and the listeners, and it is released before listeners run.
 */
#include "platform/services/deep_link/deep_link_service.hpp"

#include <algorithm>

#include "platform/application.hpp"

namespace dovra::platform {

DeepLinkService::DeepLinkService(std::vector<std::string> launch_arguments)
    : launch_arguments_(std::move(launch_arguments)) {}

Result<void> DeepLinkService::start(AppHandle& app) {
  const auto text = app.identity().service_settings_json("deep-link");
  // Text that does not parse becomes a discarded value, so configure rejects it with the same
  // error as settings of the wrong shape.
  const auto settings = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  if (auto configured = configure(text ? &settings : nullptr); !configured) return configured;
  // Has to follow configure: with no schemes loaded, no argument would count as a link.
  set_from_arguments(launch_arguments_);
  return {};
}

Result<void> DeepLinkService::configure(const nlohmann::json* settings) {
  const auto malformed =
      make_error("deep-link settings must hold desktop.schemes, a list of names");
  if (settings == nullptr || !settings->is_object()) return malformed;
  const auto desktop = settings->find("desktop");
  if (desktop == settings->end() || !desktop->is_object()) return malformed;
  const auto schemes = desktop->find("schemes");
  if (schemes == desktop->end() || !schemes->is_array()) return malformed;
  // Names are gathered aside and moved in only after the whole list has passed, so a failed call
  // leaves the earlier schemes in force.
  std::vector<std::string> names;
  for (const auto& scheme : *schemes) {
    if (!scheme.is_string()) return malformed;
    names.push_back(scheme.get<std::string>());
  }
  std::lock_guard lock(mutex_);
  schemes_ = std::move(names);
  return {};
}

std::optional<url::Url> DeepLinkService::link_in_argument(std::string_view argument,
                                                          std::span<const std::string> schemes) {
  // Parsing lower-cases the scheme, so DOVRA: is a link too.
  auto parsed = url::parse(argument);
  if (!parsed) return std::nullopt;
  // The comparison is exact and the parsed scheme is in lower case, so the configured names must
  // be in lower case to match.
  if (std::find(schemes.begin(), schemes.end(), parsed->scheme()) == schemes.end()) {
    return std::nullopt;
  }
  return std::move(*parsed);
}

std::vector<url::Url> DeepLinkService::urls_from_arguments(std::span<const std::string> arguments,
                                                           std::span<const std::string> schemes) {
  std::vector<url::Url> urls;
  // Index 0 is the program path. An empty span is fine too, as the loop then does not run.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (auto link = link_in_argument(arguments[i], schemes)) urls.push_back(std::move(*link));
  }
  return urls;
}

bool DeepLinkService::consumes_launch_argument(std::string_view argument) const {
  std::lock_guard lock(mutex_);
  return link_in_argument(argument, schemes_).has_value();
}

// The static helper takes no lock, so it can run here with the mutex held. Listeners are not
// called; launch URLs are read through current_urls.
void DeepLinkService::set_from_arguments(std::span<const std::string> arguments) {
  std::lock_guard lock(mutex_);
  auto urls = urls_from_arguments(arguments, schemes_);
  if (!urls.empty()) current_ = std::move(urls);
}

void DeepLinkService::publish(std::vector<url::Url> urls) {
  nlohmann::json payload = nlohmann::json::array();
  // The payload is built before the URLs are moved into current_ below.
  for (const auto& link : urls) payload.push_back(link.href());
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    current_ = std::move(urls);
    listeners = listeners_;
  }
  // Outside the lock: a subscriber may read the current URLs or subscribe again.
  const std::string text = payload.dump();
  for (const auto& listener : listeners) listener(text);
}

bool DeepLinkService::publish_from_arguments(std::span<const std::string> arguments) {
  std::vector<url::Url> urls;
  {
    // The lock must end with this block, because publish takes the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    urls = urls_from_arguments(arguments, schemes_);
  }
  if (urls.empty()) return false;
  publish(std::move(urls));
  return true;
}

std::optional<std::vector<url::Url>> DeepLinkService::current_urls() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// URLs that arrived earlier are not replayed to a new listener.
void DeepLinkService::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

}  // namespace dovra::platform
