#include "platform/gtk/download_links.hpp"

#include <jsc/jsc.h>

#include <string>

#include "platform/builtin_pages.hpp"
#include "support/glib/gobject_ptr.hpp"
#include "support/url/url.hpp"

namespace dovra::platform::gtk {
namespace {

constexpr const char* kWorld = "dovra-download-links";
constexpr const char* kHandler = "dovraDownloadLink";

// Only a real click counts: a page can dispatch a synthetic one (isTrusted is false) or
// prevent the click itself, and then nothing is saved. Runs last, at the window.
constexpr const char* kScript = R"js((() => {
  "use strict";
  const handler = window.webkit.messageHandlers.dovraDownloadLink;
  window.addEventListener("click", (event) => {
    if (!event.isTrusted || event.defaultPrevented || event.button !== 0) return;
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
})();
)js";

bool may_download(const url::Url& url) {
  const auto& scheme = url.scheme();
  return scheme == "http" || scheme == "https" || scheme == kBuiltinPageScheme;
}

// The view the links are in, for as long as it lives.
struct ViewRef {
  GWeakRef view;
  explicit ViewRef(WebKitWebView* web_view) { g_weak_ref_init(&view, web_view); }
  ~ViewRef() { g_weak_ref_clear(&view); }
  ViewRef(const ViewRef&) = delete;
  ViewRef& operator=(const ViewRef&) = delete;
};

gboolean on_download_link(WebKitUserContentManager*, JSCValue* message,
                          WebKitScriptMessageReply* reply, gpointer data) {
  auto view = glib::GObjectPtr<WebKitWebView>::adopt(
      static_cast<WebKitWebView*>(g_weak_ref_get(&static_cast<ViewRef*>(data)->view)));
  if (view && jsc_value_is_string(message)) {
    glib::GCharPtr text(jsc_value_to_string(message));
    auto url = url::parse(text ? std::string(text.get()) : std::string());
    if (url && may_download(*url)) {
      auto download = glib::GObjectPtr<WebKitDownload>::adopt(
          webkit_web_view_download_uri(view.get(), url->href().c_str()));
    }
  }
  auto* context = jsc_value_get_context(message);
  auto nothing = glib::GObjectPtr<JSCValue>::adopt(jsc_value_new_null(context));
  webkit_script_message_reply_return_value(reply, nothing.get());
  return TRUE;
}

}  // namespace

void connect_download_links(WebKitUserContentManager* manager, WebKitWebView* view) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandler,
                                                                              kWorld)) {
    return;
  }
  const std::string signal = std::string("script-message-with-reply-received::") + kHandler;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_download_link), new ViewRef(view),
      [](gpointer data, GClosure*) { delete static_cast<ViewRef*>(data); }, GConnectFlags{});
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace dovra::platform::gtk
