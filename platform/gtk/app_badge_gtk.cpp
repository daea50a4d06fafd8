#include "platform/gtk/app_badge_gtk.hpp"

#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/command_bridge.hpp"
#include "platform/gtk/user_content.hpp"
#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {
namespace {

constexpr const char* kWorld = "dovra-app-badge";
constexpr const char* kHandler = "dovraAppBadge";

// The page's half: the two functions, on the service's own pages only. It captures what it
// uses before the page's scripts run. Arguments are checked as the web's setAppBadge does,
// except that a value must be a number (no conversion of strings).
constexpr std::string_view kPageTemplate = R"js(((serviceOrigin) => {
  "use strict";
  if (location.origin !== serviceOrigin || typeof Navigator === "undefined") return;
  const post = window.postMessage.bind(window);
  const assign = Object.assign;
  const isFinite = Number.isFinite;
  const trunc = Math.trunc;
  const resolved = Promise.resolve.bind(Promise);
  const rejected = Promise.reject.bind(Promise);
  const send = (request) => post(assign({ __dovraAppBadge: true }, request), "/");
  const methods = {
    setAppBadge(contents) {
      if (contents === undefined) {
        send({ action: "set" });
        return resolved();
      }
      if (typeof contents !== "number" || !isFinite(contents) || contents < 0 ||
          contents > 9007199254740991) {
        return rejected(new TypeError("setAppBadge takes a whole number from 0 on"));
      }
      send({ action: "set", count: trunc(contents) });
      return resolved();
    },
    clearAppBadge() {
      send({ action: "clear" });
      return resolved();
    },
  };
  for (const name of ["setAppBadge", "clearAppBadge"]) {
    Object.defineProperty(Navigator.prototype, name, {
      value: methods[name], writable: true, enumerable: true, configurable: true,
    });
  }
})(__DOVRA_SERVICE_ORIGIN__);
)js";

// The relay, in its own world where page scripts change nothing it uses: only a real message
// that the top frame's document posted to itself goes on, with that document's URL and the
// origin the engine gives the message.
constexpr const char* kRelayScript = R"js((() => {
  "use strict";
  const handler = window.webkit.messageHandlers.dovraAppBadge;
  window.addEventListener("message", (event) => {
    if (!event.isTrusted || event.source !== window) return;
    const data = event.data;
    if (data === null || typeof data !== "object" || data.__dovraAppBadge !== true) return;
    if (data.action !== "set" && data.action !== "clear") return;
    const message = { url: location.href, origin: event.origin, action: data.action };
    if (typeof data.count === "number") message.count = data.count;
    handler.postMessage(message);
  });
})();
)js";

struct Relay {
  std::string service_origin;
  BadgeSink sink;
};

using Property = glib::GObjectPtr<JSCValue>;

std::optional<std::string> short_string(JSCValue* message, const char* name) {
  auto property = Property::adopt(jsc_value_object_get_property(message, name));
  if (!property || !jsc_value_is_string(property.get())) return std::nullopt;
  auto length = Property::adopt(jsc_value_object_get_property(property.get(), "length"));
  if (!length || !jsc_value_is_number(length.get()) ||
      jsc_value_to_double(length.get()) > static_cast<double>(kMaxTextLength)) {
    return std::nullopt;
  }
  glib::GCharPtr text(jsc_value_to_string(property.get()));
  return text ? std::string(text.get()) : std::string();
}

void take_request(JSCValue* message, const Relay& relay) {
  if (!jsc_value_is_object(message)) return;
  const auto url = short_string(message, "url");
  const auto origin = short_string(message, "origin");
  const auto action = short_string(message, "action");
  if (!url || !origin || !action) return;
  // Checked again here: a page can post to this world's handler only through the relay, but
  // nothing the web process says is taken on trust.
  if (!presence::is_service_page(*url, *origin, relay.service_origin)) return;
  std::optional<double> count;
  auto value = Property::adopt(jsc_value_object_get_property(message, "count"));
  if (value && jsc_value_is_number(value.get())) {
    count = jsc_value_to_double(value.get());
  } else if (value && !jsc_value_is_undefined(value.get())) {
    return;
  }
  if (auto badge = presence::badge_from_request(*action, count)) relay.sink(*badge);
}

gboolean on_badge_message(WebKitUserContentManager*, JSCValue* message,
                          WebKitScriptMessageReply* reply, gpointer data) {
  const auto& relay = *static_cast<Relay*>(data);
  if (relay.sink) take_request(message, relay);
  auto nothing = Property::adopt(jsc_value_new_null(jsc_value_get_context(message)));
  webkit_script_message_reply_return_value(reply, nothing.get());
  return TRUE;
}

std::string page_script(const std::string& service_origin) {
  std::string script(kPageTemplate);
  constexpr std::string_view placeholder = "__DOVRA_SERVICE_ORIGIN__";
  script.replace(script.find(placeholder), placeholder.size(),
                 nlohmann::json(service_origin).dump());
  return script;
}

}  // namespace

void connect_app_badge(WebKitUserContentManager* manager, std::string service_origin,
                       BadgeSink sink) {
  if (service_origin.empty() || service_origin == "null" || !sink) return;
  const std::string source = page_script(service_origin);
  if (!connect_message_handler(manager, kHandler, kWorld, G_CALLBACK(on_badge_message),
                               new Relay{std::move(service_origin), std::move(sink)})) {
    return;
  }
  add_document_start_script(manager, kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kWorld);
  add_document_start_script(manager, source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
}

}  // namespace dovra::platform::gtk
