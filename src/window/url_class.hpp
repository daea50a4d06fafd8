#pragma once

#include "support/url/url.hpp"

namespace dovra::window {

enum class UrlClass { in_app, engine_internal, browser, other };

// A page of the service: same origin as the app, path "/" or at or under /app, /api, /auth.
bool is_in_app_url(const url::Url& url);
bool is_in_app_url(const url::Url& url, const url::Origin& app_origin);

// URLs the engine makes itself (blob, data, about) and the shell's own pages.
bool is_engine_internal_url(const url::Url& url);

// Schemes the system opener may be given: http, https, mailto, tel.
bool is_browser_url(const url::Url& url);

UrlClass classify_url(const url::Url& url);

}  // namespace dovra::window
