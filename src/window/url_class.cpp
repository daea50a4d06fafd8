/*
 * Sorts URLs by origin, path and scheme. The tests overlap, so classify_url takes the first match:
 * an https page of the app is in_app although it would also pass the browser test.
 */
#include "src/window/url_class.hpp"

#include <array>
#include <string_view>

#include "platform/builtin_pages.hpp"
#include "src/origin/app_url.hpp"

namespace dovra::window {

namespace {

// Written without a trailing slash, since the loop below matches both the bare prefix and the
// prefix followed by a slash.
constexpr std::array<std::string_view, 3> kInAppPathPrefixes = {"/app", "/api", "/auth"};

}  // namespace

bool is_in_app_url(const url::Url& url, const url::Origin& app_origin) {
  // Opaque origins equal nothing; hosts compare by kind and value.
  if (!url.origin().same_origin(app_origin)) return false;
  const std::string path = url.pathname();
  if (path == "/") return true;
  for (std::string_view prefix : kInAppPathPrefixes) {
    if (path == prefix) return true;
    // The prefix must end at a path segment: "/app/x" has '/' at index 4 and matches, while
    // "/apple" has 'l' there and does not. The size test keeps that index in range.
    if (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/') {
      return true;
    }
  }
  return false;
}

bool is_in_app_url(const url::Url& url) { return is_in_app_url(url, origin::app_origin()); }

bool is_engine_internal_url(const url::Url& url) {
  const auto& scheme = url.scheme();
  return scheme == platform::kBuiltinPageScheme || scheme == "blob" || scheme == "data" ||
         scheme == "about";
}

bool is_browser_url(const url::Url& url) {
  const auto& scheme = url.scheme();
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

UrlClass classify_url(const url::Url& url) {
  if (is_in_app_url(url)) return UrlClass::in_app;
  if (is_engine_internal_url(url)) return UrlClass::engine_internal;
  if (is_browser_url(url)) return UrlClass::browser;
  return UrlClass::other;
}

}  // namespace dovra::window
