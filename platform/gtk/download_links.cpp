/*
 * Catches clicks on download links in script and starts the downloads natively. Two scripts go in
 * at document start, each with its own message handler: one for all frames in a separate script
 * world, and one for the service's top page in the page's own world, which has to send a random
 * token along. The handlers parse the posted URL again, check it, start the download if it passes,
 * and answer with null whatever they decided.
 */
#include "platform/gtk/download_links.hpp"

#include <jsc/jsc.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/builtin_pages.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/user_content.hpp"
#include "support/glib/gobject_ptr.hpp"
#include "support/url/url.hpp"

namespace dovra::platform::gtk {
namespace {

constexpr const char* kWorld = "dovra-download-links";
// The scripts below spell out both handler names as properties of messageHandlers, so a name has
// to change in both places.
constexpr const char* kHandler = "dovraDownloadLink";
constexpr const char* kServiceHandler = "dovraSaveLink";

// Other pages: only a real click counts. A page can dispatch a synthetic one (isTrusted is
// false) or prevent the click itself, and then nothing is saved. Runs last, at the window.
// The service's top-level pages are left to the script below.
constexpr const char* kScript = R"js(((serviceOrigin) => {
  "use strict";
  const handler = window.webkit.messageHandlers.dovraDownloadLink;
  window.addEventListener("click", (event) => {
    if (!event.isTrusted || event.defaultPrevented || event.button !== 0) return;
    if (window === window.top && location.origin === serviceOrigin) return;
    const target = event.target instanceof Element ? event.target : null;
    const link = target && target.closest("a[download], area[download]");
    if (!link || !link.href) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (url.origin === "null" || url.origin !== location.origin) return;
    event.preventDefault();
    handler.postMessage(url.href);
  });
}))js";

// The service's pages: any click on a download link, the script's own included. What the
// page may change later (prototypes, window.webkit) is taken at document start, before any
// page script runs.
constexpr const char* kServiceScript = R"js(((token, serviceOrigin) => {
  "use strict";
  if (location.origin !== serviceOrigin) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.dovraSaveLink;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const closest = Element.prototype.closest;
  const getAttribute = Element.prototype.getAttribute;
  const hasAttribute = Element.prototype.hasAttribute;
  const addListener = EventTarget.prototype.addEventListener;
  const click = HTMLElement.prototype.click;
  const Anchor = HTMLAnchorElement;
  const savable = (link) => {
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return null;
    }
    if (url.protocol === "data:") return url.href;
    return url.origin === serviceOrigin ? url.href : null;
  };
  // Saves the link's file unless the click was prevented by the page.
  const onClick = (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const target = event.target instanceof Element ? event.target : null;
    const link = target && closest.call(target, "a[download], area[download]");
    const url = link && savable(link);
    if (!url) return;
    event.preventDefault();
    post({ token, url, name: getAttribute.call(link, "download") || "" });
  };
  addListener.call(window, "click", onClick);
  // A link that is not in the document gets its click alone: the window never sees it.
  HTMLElement.prototype.click = function () {
    if (this instanceof Anchor && !this.isConnected && hasAttribute.call(this, "download")) {
      addListener.call(this, "click", onClick, { once: true });
    }
    return click.call(this);
  };
}))js";

// None when the system gives no randomness; the service's links then get no script.
std::optional<std::string> random_token() {
  // Sixteen bytes become 32 hex digits, which js_string can quote without escaping.
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // May return fewer bytes than asked for, so the loop goes on from filled: after 10 bytes it
    // asks for the other 6. A call interrupted by a signal is made again.
    const auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      return std::nullopt;
    }
  }
  std::string text;
  for (unsigned char byte : bytes) {
    // Room for two digits and the closing zero. The padding keeps the length fixed, so a byte of
    // 10 gives "0a".
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

// A JavaScript string literal of ASCII text without quotes or backslashes.
std::string js_string(const std::string& text) { return "\"" + text + "\""; }

// Other pages get web and built-in page URLs only; data:, blob: and file: URLs are refused here,
// whatever the script posted.
bool may_download(const url::Url& url) {
  const auto& scheme = url.scheme();
  return scheme == "http" || scheme == "https" || scheme == kBuiltinPageScheme;
}

// The service's own URLs (its blob: URLs too) and data: URLs.
bool service_may_save(const url::Url& url, const url::Origin& service) {
  // Let through before the origin check, which it could not pass: a data: URL has an opaque origin
  // that matches no service.
  if (url.scheme() == "data") return true;
  const auto& scheme = url.scheme();
  if (scheme != "http" && scheme != "https" && scheme != "blob") return false;
  // A blob: URL takes its origin from the URL inside it, so the service's own blobs match here.
  return url.origin().same_origin(service);
}

// The view the links are in, for as long as it lives.
using ViewRef = glib::GWeakPtr<WebKitWebView>;

// What on_service_link measures a message against, fixed when the handler is connected.
struct ServiceLinks {
  ViewRef view;
  std::string token;
  url::Origin service;
};

// In the page, postMessage returns a promise that waits for this reply. Null settles it without
// telling the page whether the download was accepted.
void reply_nothing(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto* context = jsc_value_get_context(message);
  auto nothing = glib::GObjectPtr<JSCValue>::adopt(jsc_value_new_null(context));
  webkit_script_message_reply_return_value(reply, nothing.get());
}

// The object comes from the page, so a missing property or one of another type reads as empty. An
// empty token never equals the 32 digits expected.
std::string string_property(JSCValue* object, const char* name) {
  auto value = glib::GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  glib::GCharPtr text(jsc_value_to_string(value.get()));
  return text ? std::string(text.get()) : std::string();
}

void start_download(WebKitWebView* view, const url::Url& url, const std::string& name = {}) {
  auto download = glib::GObjectPtr<WebKitDownload>::adopt(
      webkit_web_view_download_uri(view, url.href().c_str()));
  // The name is kept on the download itself, where on_decide_destination reads it in place of the
  // suggested name. An empty one stores nothing, so the suggestion stands.
  if (download) set_link_name(download.get(), name);
}

gboolean on_download_link(WebKitUserContentManager*, JSCValue* message,
                          WebKitScriptMessageReply* reply, gpointer data) {
  // Null once the view is gone; the message is still answered below.
  auto view = static_cast<ViewRef*>(data)->get();
  if (view && jsc_value_is_string(message)) {
    glib::GCharPtr text(jsc_value_to_string(message));
    auto url = url::parse(text ? std::string(text.get()) : std::string());
    if (url && may_download(*url)) start_download(view.get(), *url);
  }
  reply_nothing(message, reply);
  // TRUE tells WebKit that the reply is taken care of here.
  return TRUE;
}

gboolean on_service_link(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto& links = *static_cast<ServiceLinks*>(data);
  auto view = links.view.get();
  // The token is compared first, so the URL of a message without it is not even parsed.
  if (view && jsc_value_is_object(message) && string_property(message, "token") == links.token) {
    // Asks the view what it shows now instead of believing the message. The URI may be null, from
    // which a string_view must not be built.
    const char* shown = webkit_web_view_get_uri(view.get());
    auto page = url::parse(shown ? std::string_view(shown) : std::string_view());
    auto url = url::parse(string_property(message, "url"));
    if (page && page->origin().same_origin(links.service) && url &&
        service_may_save(*url, links.service)) {
      start_download(view.get(), *url, string_property(message, "name"));
    }
  }
  reply_nothing(message, reply);
  return TRUE;
}

}  // namespace

void connect_download_links(WebKitUserContentManager* manager, WebKitWebView* view,
                            const std::string& service_origin) {
  auto service = url::parse(service_origin);
  // An origin serialisation has no quotes or backslashes; anything else is no origin.
  const bool has_service = service && service->origin().serialize() == service_origin;
  // No page has the origin "none", so without a service the first script treats each page as an
  // ordinary one.
  const std::string origin_literal = js_string(has_service ? service_origin : "none");
  // The script goes in only once its handler is registered, because it looks the handler up as
  // soon as it starts.
  if (connect_message_handler(manager, kHandler, kWorld, G_CALLBACK(on_download_link),
                              new ViewRef(view))) {
    // The script text is a function in parentheses; the argument list added here makes it run at
    // once.
    add_document_start_script(manager, std::string(kScript) + "(" + origin_literal + ");",
                              WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, kWorld);
  }
  if (!has_service) return;
  const auto token = random_token();
  if (!token) return;
  // A null world stands for the page's own, where the script has to run for its replacement of
  // click to reach the page's calls.
  if (connect_message_handler(manager, kServiceHandler, nullptr, G_CALLBACK(on_service_link),
                              new ServiceLinks{ViewRef(view), *token, service->origin()})) {
    // Top frame only. A service page inside a frame is left to the first script, which steps aside
    // just for the service's top page.
    add_document_start_script(
        manager,
        std::string(kServiceScript) + "(" + js_string(*token) + ", " + origin_literal + ");",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
  }
}

}  // namespace dovra::platform::gtk
