#include "platform/gtk/command_bridge_gtk.hpp"

#include <jsc/jsc.h>

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {
namespace {

using HeldReply = std::shared_ptr<WebKitScriptMessageReply>;

// Requests nobody answers (a wrong key) keep their reply here, so the caller's promise stays
// pending instead of resolving with nothing. A page cannot make it grow: past the bound the
// oldest is let go.
constexpr std::size_t kMaxUnansweredReplies = 32;

struct Bridge {
  std::string window_label;
  CommandHandler handler;
  GWeakRef view;
  std::deque<HeldReply> unanswered;

  Bridge(std::string label, CommandHandler on_command, WebKitWebView* web_view)
      : window_label(std::move(label)), handler(std::move(on_command)) {
    g_weak_ref_init(&view, web_view);
  }
  ~Bridge() { g_weak_ref_clear(&view); }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
};

// A string property of the message, or nothing when it is missing or not a string.
std::optional<std::string> string_property(JSCValue* message, const char* name) {
  auto property = glib::GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, name));
  if (!property || !jsc_value_is_string(property.get())) return std::nullopt;
  char* text = jsc_value_to_string(property.get());
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

std::string json_property(JSCValue* message, const char* name) {
  auto property = glib::GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, name));
  if (!property || jsc_value_is_undefined(property.get())) return "null";
  char* json = jsc_value_to_json(property.get(), 0);
  std::string result = json ? json : "null";
  g_free(json);
  return result;
}

std::string page_url_of(Bridge& bridge) {
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&bridge.view));
  if (!view) return {};
  const char* uri = webkit_web_view_get_uri(view);
  std::string url = uri ? uri : "";
  g_object_unref(view);
  return url;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& bridge = *static_cast<Bridge*>(data);
  CommandRequest request;
  request.window_label = bridge.window_label;
  request.web_view_label = bridge.window_label;
  request.page_url = page_url_of(bridge);
  if (jsc_value_is_object(message)) {
    request.command = string_property(message, "cmd").value_or("");
    request.key = string_property(message, "key").value_or("");
    request.arguments_json = json_property(message, "args");
  }
  if (!bridge.handler) return TRUE;

  auto context = glib::GObjectPtr<JSCContext>::retain(jsc_value_get_context(message));
  HeldReply held(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref);
  auto answered = std::make_shared<bool>(false);
  bridge.handler(request, [held, context, answered](Result<std::string> answer) {
    *answered = true;
    if (!answer) {
      webkit_script_message_reply_return_error_message(held.get(), answer.error().message.c_str());
      return;
    }
    const std::string wrapped = "{\"value\":" + *answer + "}";
    auto value =
        glib::GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context.get(), wrapped.c_str()));
    if (!value) {
      webkit_script_message_reply_return_error_message(held.get(), "the answer is not JSON");
      return;
    }
    webkit_script_message_reply_return_value(held.get(), value.get());
  });
  // The handler neither answered nor kept a way to answer later: the request was dropped.
  if (!*answered && held.use_count() == 1) {
    if (bridge.unanswered.size() == kMaxUnansweredReplies) bridge.unanswered.pop_front();
    bridge.unanswered.push_back(std::move(held));
  }
  return TRUE;
}

}  // namespace

void connect_command_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                            std::string window_label, CommandHandler handler) {
  const std::string name(kCommandHandlerName);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(),
                                                                              nullptr)) {
    return;
  }
  const std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message),
      new Bridge(std::move(window_label), std::move(handler), view),
      [](gpointer data, GClosure*) { delete static_cast<Bridge*>(data); }, GConnectFlags{});
}

}  // namespace dovra::platform::gtk
