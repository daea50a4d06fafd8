/*
 * Turns dovra: links into navigations of the main window. A payload is parsed into URLs, each link
 * is checked and its path resolved against the app URL, and a target is used only if it still lies
 * within the app. The links present at start-up and those announced later go through the same
 * handling.
 */
#include "src/deep_link/deep_link.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "platform/services/deep_link/deep_link_service.hpp"
#include "src/origin/app_url.hpp"
#include "src/window/main_window_navigation.hpp"
#include "src/window/url_class.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::deep_link {

namespace {

std::optional<std::string> first_path_value(const std::string& query) {
  for (auto& [name, value] : url::parse_urlencoded(query)) {
    if (name == "path") return std::move(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<url::Url> deep_link_target(const url::Url& link, const url::Url& app_url) {
  if (link.scheme() != "dovra") return std::nullopt;
  // Compared as parsed: the host of a dovra: URL keeps its case, so "OPEN" is refused.
  if (!link.host_value() || link.hostname() != "open") return std::nullopt;
  if (!link.query() || link.query()->empty()) return std::nullopt;
  // Only the first "path" pair counts, even when it is bad.
  const auto value = first_path_value(*link.query());
  // An absolute path is required: "/inbox" passes, "inbox" and an empty value do not.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  // A value such as "//other.example/x" would resolve as a host followed by a path, not as a page
  // of the app.
  if (value->size() > 1 && (*value)[1] == '/') return std::nullopt;
  auto target = url::parse(*value, &app_url);
  if (!target) return std::nullopt;
  // Catches what the URL rules turn into another host, such as "/\other.example".
  if (!window::is_in_app_url(*target, app_url.origin())) return std::nullopt;
  return std::move(*target);
}

void handle_deep_links(const platform::AppHandle& app, std::span<const url::Url> links) {
  for (const auto& link : links) {
    if (auto target = deep_link_target(link, origin::app_url())) {
      window::navigate_main_window(app, *target);
    } else {
      log::write(log::Level::warn, log::target::deep_link, "ignored deep link " + link.href());
    }
  }
}

std::optional<std::vector<url::Url>> parse_deep_link_payload(std::string_view payload) {
  // With exceptions off, malformed JSON yields a discarded value, which is not an array, so the
  // next check covers it too.
  const auto document =
      nlohmann::json::parse(payload.begin(), payload.end(), nullptr, /*allow_exceptions=*/false);
  if (!document.is_array()) return std::nullopt;
  std::vector<url::Url> links;
  for (const auto& entry : document) {
    if (!entry.is_string()) return std::nullopt;
    auto parsed = url::parse(entry.get<std::string>());
    if (!parsed) return std::nullopt;
    links.push_back(std::move(*parsed));
  }
  return links;
}

void connect_deep_links(const platform::AppHandle& app) {
  auto* service = app.service<platform::DeepLinkService>();
  if (service == nullptr) return;
  if (auto current = service->current_urls()) handle_deep_links(app, *current);
  // The callback keeps its own copy of the handle because it can run after this function has
  // returned; a payload that does not parse is dropped without a log line.
  service->subscribe([app](const std::string& payload) {
    if (auto links = parse_deep_link_payload(payload)) handle_deep_links(app, *links);
  });
}

}  // namespace dovra::deep_link
